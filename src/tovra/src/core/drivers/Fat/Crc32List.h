// The entry lines of a volume's CRC-32 list: fixed columns of name,
// attributes, date, CRC, size and long name under the directory's path
// line, and the values read back from a line when a volume is verified.
#pragma once

#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace Tovra {

// "1,234,567".
std::string commaNumber(std::uint64_t value);
// The line of an entry; the long name only when it was assembled and is narrow.
std::string crc32EntryLine(const FatDirEntry& entry, std::uint32_t crc, const LongNameAssembly* longName);

class Crc32ListWriter {
public:
    explicit Crc32ListWriter(std::ostream& out) : out_(out) {}
    // A partition starts: the next entry gets a path line.
    void QrGenCRC32Head() { lastCrcDepth_ = -1; }
    // The end of a directory listing.
    void endOfListing() { lastCrcDepth_ = -1; }
    // path: the walk's path, ending in "\"; long-name entries are collected
    // into names unless the capture walk collects them itself.
    void QrGenCRC32File(int depth, const std::string& path, const FatDirEntry& entry, std::uint32_t crc,
                        LongNameAssembly& names, bool capturing);

private:
    std::ostream& out_;
    int lastCrcDepth_ = -1;
};

class FatExceptionFilter;

// A walk matched against its list section, read forward from just after
// the section's header line; the differences, new and missing files go to
// the verification list.
class Crc32ListVerifier {
public:
    Crc32ListVerifier(std::istream& list, std::ostream& report, FatExceptionFilter& exceptions);
    // The section starts here: the list's current position.
    void QrVfyCRC32Head();
    // One walked entry; long-name pieces are passed over. path: the walk's
    // path (a subdirectory's ends in its name).
    void QrVfyCRC32File(const std::string& path, const FatDirEntry& entry, std::uint32_t crc);
    // Mode 0: the lines passed over since the last match are missing; mode
    // 1: the lines left in the section (up to the next "[") are.
    void ScanReportMissing(int mode);
    unsigned differences() const noexcept { return differences_; }

private:
    bool ScanForFile(const std::string& path, const std::string& name, bool directory);
    void report(const std::string& message, const std::string& path, const std::string& name);

    std::istream& list_;
    std::ostream& out_;
    FatExceptionFilter& exceptions_;
    std::streampos saved_{};
    std::string lastPath_ = "\\";
    std::string matchedLine_;
    unsigned counter_ = 0;
    unsigned differences_ = 0;
};

// The CRC at column 30 and the size at column 42 of a list line; false when the line is too short.
bool readCrc32LineValues(const std::string& line, std::uint32_t& crc, std::uint64_t& size);
// The name column of a list line without its padding.
std::string GetName(const std::string& line);

} // namespace Tovra
