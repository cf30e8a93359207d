// Reader of a zip archive held in memory (the resource block of the executable).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Utilities {

// Receives what the archive reader finds, in archive order.
class ZipExtractorCallback {
public:
    // A directory entry; the trailing separator is removed. The result is not used.
    virtual bool onDirectory(const char* name) = 0;
    // A file entry starts; false declines it and makes the scan fail.
    virtual bool onFileBegin(const char* name, std::uint32_t uncompressedSize) = 0;
    // One chunk (at most 32768 bytes) of the file's data, in order. The result is not used.
    virtual bool onFileData(const std::uint8_t* data, std::uint32_t count) = 0;
    // The file's data is complete; false makes the scan fail.
    virtual bool onFileEnd(const char* name, std::uint16_t time, std::uint16_t date, std::uint32_t flags) = 0;
    // External attributes masked with 0xFFFF0031, only when non-zero. The result is not used.
    virtual bool onFileAttributes(const char* name, std::uint32_t attributes) = 0;
    // One non-empty line of the archive comment, without its line end.
    virtual void onCommentLine(const char* line) = 0;

protected:
    ~ZipExtractorCallback() = default;
};

// Walks one archive; lives for one scan.
class ZipExtractor {
public:
    static constexpr std::uint32_t kWindowSize = 32768;
    static constexpr std::uint32_t kAttributeMask = 0xFFFF0031u;

    ZipExtractor(ZipExtractorCallback& callback, const std::uint8_t* data, std::size_t length);
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    // True when the whole archive was read through; false at the first format error.
    bool extract();

private:
    ZipExtractorCallback& callback_;
    const std::uint8_t* data_;
    std::size_t length_;
};

} // namespace Tovra::Utilities
