#include "WindowsRegistry/XRegistryError.h"

#include "Core/Trace.h"

#include <ostream>

namespace Tovra::WindowsRegistry {

XRegistryError::XRegistryError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                               std::int32_t kind)
    : XRuntime(location, error), kind_(kind)
{
}

XRegistryError::~XRegistryError() = default;

const char* XRegistryError::kindText(std::int32_t kind) noexcept
{
    static const char* const texts[] = {"No error",
                                        "Key does not exist",
                                        "Key is not empty",
                                        "Root key does not exist",
                                        "Value does not exist",
                                        "Invalid file or directory name",
                                        "Access denied",
                                        "Unexpected result - internal error",
                                        "Not implemented",
                                        "Not supported",
                                        "Unspecified error"};
    return kind >= 0 && kind <= 10 ? texts[kind] : "";
}

std::ostream& XRegistryError::describe(std::ostream& out) const
{
    out << "A registry error occurred\n" << kindText(kind_) << "\n";
    Core::writeGenericError(out, getError());
    return TracedException::describe(out);
}

Core::GeneralException* XRegistryError::clone() const
{
    return new XRegistryError(*this);
}

void registryAssert(const Core::SourceLocation& location, const char* check, std::int32_t kind)
{
    Core::TraceScope trace("registryAssert");
    throw XRegistryError(location, std::make_shared<Core::ErrorString>(check), kind);
}

} // namespace Tovra::WindowsRegistry
