// The error payload of the HTTP back-end.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class HttpError : public Core::GenericError {
public:
    HttpError() = default;
    explicit HttpError(std::int32_t httpStatus, std::string why = {}) : status(httpStatus), reason(std::move(why)) {}
    ~HttpError() override;

    // "HTTP Result: <status>, SSL error: <ssl>", then ", could not find
    // openssl." without the library, then ", " and the reason when given.
    std::ostream& write(std::ostream& out) const override;

    std::int32_t status = 0;
    std::int32_t sslError = 0;
    bool sslLibraryFound = true;
    // Why the back-end refused, when the status alone does not say.
    std::string reason;
};

} // namespace Tovra::Filesystem
