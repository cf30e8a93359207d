// Turns any error payload back into a filesystem status code.
#pragma once

#include "Core/Exception.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FilesystemErrorClassifier : public Core::ErrorDispatcher {
public:
    // 44 for every payload without a mapping of its own.
    std::int32_t classify(const Core::GenericError& error);

    bool handleGenericError(const Core::GenericError& error) override;
    bool handleErrorFilesystemError(const ErrorFilesystemError& error) override;
    bool handleErrorWin32(const Core::ErrorWin32& error) override;

    // The status code of a Windows error number.
    static std::int32_t codeOfWin32Error(std::uint32_t error) noexcept;

private:
    std::int32_t mCode = 44;
};

} // namespace Tovra::Filesystem
