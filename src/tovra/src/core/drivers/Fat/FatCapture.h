// The capture walk: a source FAT volume as its record stream (boot record,
// the directory tree depth first with each file's data and CRC records,
// the reserved record of a FAT32 source, the boot record again), or only
// counted in the sizing pass.
#pragma once

#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"
#include "tovra/src/core/drivers/Fat/FatSourceVolume.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

class FatSkipFilter;

// Where the records go.
class FatRecordSink {
public:
    virtual ~FatRecordSink() = default;
    // One record: head type, sub byte and byte 2, then the data. File data
    // (type 2) is compressed when the image is.
    virtual void send(std::uint8_t type, std::uint8_t sub, std::uint8_t byte2, const std::uint8_t* data,
                      std::uint16_t length) = 0;
};

// What the walk tells the driver around it.
class FatWalkListener {
public:
    virtual ~FatWalkListener() = default;
    // A directory entry record was sent (for the image's file index).
    virtual void entrySent(unsigned depth, const FatDirEntry& entry, const LongNameAssembly& longName)
    {
        (void)depth, (void)entry, (void)longName;
    }
    // The walk reached a file or directory: its full path and size.
    virtual void fileReached(const std::string& path, std::uint32_t size) { (void)path, (void)size; }
    virtual void sectorsCopied(std::uint64_t count) { (void)count; }
    // A file just sent or counted, with its CRC-32 (0 when not computed).
    virtual void fileDone(unsigned depth, const std::string& path, const FatDirEntry& entry, std::uint32_t crc)
    {
        (void)depth, (void)path, (void)entry, (void)crc;
    }
    // A directory entry the walk enters (depth of its listing).
    virtual void directoryReached(unsigned depth, const std::string& path, const FatDirEntry& entry)
    {
        (void)depth, (void)path, (void)entry;
    }
    // Every entry of a listing in walk order, long-name pieces too: a file
    // after its data with its CRC-32, a subdirectory (depth of its listing,
    // path ending in its name) before its listing. names: the long name
    // assembled for the entry.
    virtual void entryWalked(unsigned depth, const std::string& path, const FatDirEntry& entry, std::uint32_t crc,
                             LongNameAssembly& names)
    {
        (void)depth, (void)path, (void)entry, (void)crc, (void)names;
    }
    // A listing ended.
    virtual void listingEnded() {}
    // Whether to go on with a file whose chain is shorter than its size.
    virtual bool shortChain(const std::string& path) { (void)path; return false; }
};

struct FatCaptureOptions {
    // "Tovra::checkCRC": file CRCs are computed (entry records always carry
    // the CRC-32 of the entry).
    bool checkCRC = false;
    // The sizing pass: nothing is read but directories, nothing is sent.
    bool counting = false;
    // Files' CRC-32 are computed even without checkCRC, and a long name
    // stays valid until entryWalked has seen its entry (a CRC-32 list).
    bool fileCrcs = false;
};

class FatCapture {
public:
    // sink may be null (nothing is sent), filter and listener too.
    FatCapture(FatSourceVolume& source, FatRecordSink* sink, FatSkipFilter* filter, FatWalkListener* listener,
               const FatCaptureOptions& options);

    void sendBoot(const std::uint8_t* sector);
    // The source's sectors 0 to 31.
    void sendReserved(const std::uint8_t* sectors);
    // The whole tree from the root; a path deeper than the walk holds
    // raises.
    void QrSendDir();

    // The sectors the walk counted: directories read and files' clusters.
    std::uint64_t countedSectors() const noexcept { return countedSectors_; }

private:
    void sendEntry(const FatDirEntry& entry);
    // Appends the entry's name to the path; the length before.
    std::size_t QrPrintPath(const FatDirEntry& entry);
    std::uint32_t QrSndCloneFile(const FatDirEntry& entry);

    FatSourceVolume& source_;
    FatRecordSink* sink_;
    FatSkipFilter* filter_;
    FatWalkListener* listener_;
    FatCaptureOptions options_;
    LongNameAssembly longName_;
    std::string path_ = "\\";
    std::string currentName_;
    std::uint64_t countedSectors_ = 0;
    std::vector<std::uint8_t> block_;
    // The listing whose entries are being sent.
    const FatDirCursor* listing_ = nullptr;
};

} // namespace Tovra
