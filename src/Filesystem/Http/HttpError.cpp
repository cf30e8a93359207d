#include "Filesystem/Http/HttpError.h"

#include <ostream>

namespace Tovra::Filesystem {

HttpError::~HttpError() = default;

std::ostream& HttpError::write(std::ostream& out) const
{
    out << "HTTP Result: " << status << ", SSL error: " << sslError;
    if (!sslLibraryFound)
        out << ", could not find openssl.";
    if (!reason.empty())
        out << ", " << reason;
    return out;
}

} // namespace Tovra::Filesystem
