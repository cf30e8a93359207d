// Which files of a FAT volume the copies leave alone: the skip filter of
// captures, copies and restores, and the exception filter of CRC-32
// verification; both with one pattern syntax.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace Tovra {

// Upper-cased match of at most 19 name characters; "*" tries only the first occurrence of the run after it.
bool WildMatch(const std::string& name, std::string pattern);
// The dotted 8.3 name of an entry's 11 name bytes.
std::string QrGetDosName(const std::uint8_t* name11);

// The skip argument of -SKIP ("Tovra::SkipFile"): one specification or "@" and a list file.
class FatSkipFilter {
public:
    // partition: 1 for the source's first partition.
    FatSkipFilter(std::string argument, unsigned partition);
    // The 32-byte entry in the directory path ("\" at the root, each level ending in "\").
    bool QrIgnoreFile(const std::string& path, const std::uint8_t* entry);

private:
    bool matches(const std::string& entry, const std::string& path, const std::string& name, bool directory) const;

    std::string argument_;
    unsigned partition_;
    std::unique_ptr<std::istream> list_;
};

// The exception filter: root files a restore changes, volatile names and
// the exception file's lines.
class FatExceptionFilter {
public:
    // exceptions may be null; crcPoint: the destination carries a CRC-32 list.
    FatExceptionFilter(std::istream* exceptions, bool crcPoint, unsigned partition);
    bool FileExcluded(const std::string& path, const std::string& name);

private:
    std::istream* exceptions_;
    bool crcPoint_;
    unsigned partition_;
};

} // namespace Tovra
