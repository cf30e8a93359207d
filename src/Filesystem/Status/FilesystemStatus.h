// The outcome of every filesystem operation: a code (0 = success) and an
// optional shared payload that explains the cause.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Tovra::Filesystem {

class FilesystemStatus {
public:
    // The codes with a fixed text; 43 and 44 are reported without one.
    enum : std::int32_t {
        fsOk = 0,
        fsAlreadyExists = 1,
        fsDoesNotExist = 2,
        fsInUse = 3,
        fsNotReadable = 4,
        fsNotWriteable = 5,
        fsNotADirectory = 6,
        fsDirectoryNotEmpty = 7,
        fsDirectoryClosed = 8,
        fsDirectoryFull = 9,
        fsUnsupportedStreamId = 10,
        fsStreamExists = 11,
        fsStreamDoesNotExist = 12,
        fsStreamNotReadable = 13,
        fsStreamNotWriteable = 14,
        fsStreamNotDeletable = 15,
        fsStreamClosed = 16,
        fsStreamMaximumLength = 17,
        fsRootNotDeletable = 18,
        fsNotRecognized = 19,
        fsFilesystemNotWriteable = 20,
        fsMayNotBeConsistent = 21,
        fsLogNotFlushed = 22,
        fsVersionNotSupported = 23,
        fsMountForced = 24,
        fsUnmounted = 25,
        fsVolumeFull = 26,
        fsInvalidSectorSize = 27,
        fsInvalidClusterSize = 28,
        fsVolumeTooSmall = 29,
        fsBadMedium = 30,
        fsPermissionDenied = 31,
        fsShareViolation = 32,
        fsNotSupported = 33,
        fsNotImplemented = 34,
        fsInvalidPath = 35,
        fsInvalidAttribute = 36,
        fsInvalidArgument = 37,
        fsInsufficientResource = 38,
        fsLogMismatch = 39,
        fsCorruptMetaData = 40,
        fsUnspecified = 41,
        fsDeviceError = 43,
        fsOsError = 44,
    };

    explicit FilesystemStatus(std::int32_t code = fsOk) noexcept : mCode(code) {}
    FilesystemStatus(std::int32_t code, std::shared_ptr<Core::GenericError> detail) noexcept
        : mCode(code), mDetail(std::move(detail))
    {
    }
    FilesystemStatus(const FilesystemStatus&) = default;
    FilesystemStatus& operator=(const FilesystemStatus&) = default;
    ~FilesystemStatus() = default;

    // Sets the code and drops the detail.
    void set(std::int32_t code) noexcept
    {
        mCode = code;
        mDetail.reset();
    }
    void setWithDetail(std::int32_t code, std::shared_ptr<Core::GenericError> detail) noexcept
    {
        mCode = code;
        mDetail = std::move(detail);
    }
    std::int32_t code() const noexcept { return mCode; }
    bool ok() const noexcept { return mCode == fsOk; }
    std::shared_ptr<Core::GenericError> getDetail() const noexcept { return mDetail; }

    // The fixed text of a code; codes without one get a text of their own.
    static const char* codeText(std::int32_t code) noexcept;

    // The code's text, ": " and the detail's text when there is one, a line
    // end; flushes the stream.
    std::ostream& print(std::ostream& out) const;

private:
    std::int32_t mCode;
    std::shared_ptr<Core::GenericError> mDetail;
};

std::ostream& operator<<(std::ostream& out, const FilesystemStatus& status);

} // namespace Tovra::Filesystem
