/*
 * Walks a FAT directory tree depth first and turns it into records for the sink. QrSendDir keeps a
 * stack of open listings, collects long-name pieces until their short entry comes, and sends that
 * group before the file's data or the subdirectory's listing. path_ grows as directories are
 * entered and shrinks when their listings end. With counting set the same walk sends nothing and
 * only adds up sectors.
 */
#include "tovra/src/core/drivers/Fat/FatCapture.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/base/GError.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// A long name takes at most 20 pieces of 13 characters, so 25 slots hold it together with its
// short entry.
constexpr std::size_t kLongNameBuffer = 25;

// Short names do not start with a dot, so this matches only "." and "..", which would lead the
// walk back to the same directory or its parent.
bool isDotEntry(const FatDirEntry& e)
{
    return e[0] == '.';
}



} // namespace

FatCapture::FatCapture(FatSourceVolume& source, FatRecordSink* sink, FatSkipFilter* filter,
                       FatWalkListener* listener, const FatCaptureOptions& options)
    : source_(source), sink_(sink), filter_(filter), listener_(listener), options_(options), block_(kFatBlockBytes)
{
}

void FatCapture::sendBoot(const std::uint8_t* sector)
{
    if (sink_ != nullptr && !options_.counting)
        sink_->send(kFatBootRecord, 0, 0, sector, 512);
}

void FatCapture::sendReserved(const std::uint8_t* sectors)
{
    if (sink_ != nullptr && !options_.counting)
        sink_->send(kFatReservedRecord, 0, 0, sectors, kReservedRecordBytes);
}

void FatCapture::sendEntry(const FatDirEntry& entry)
{
    // Unlike the boot and reserved records, entries are not tested for counting here; QrSendDir
    // leaves the call out.
    if (sink_ == nullptr)
        return;
    // The entry takes bytes 0 to 31, its CRC starts at 32 and the floppy kind at 40; the bytes
    // between and after stay zero.
    std::uint8_t data[56] = {};
    std::memcpy(data, entry.data(), 32);
    // Every capture stores the entry's CRC; readers compare one that is not 0.
    Core::storeLittleEndian32(data + 32, crc32Update(0, entry.data(), 32));
    // The restore records where the virtual floppy's two files land.
    Core::storeLittleEndian32(data + 40, static_cast<std::uint32_t>(fatVirtualFloppyKind(source_.info(), entry)));
    sink_->send(kFatDirEntry, 0, 0, data, sizeof data);
}

// For a directory DOS in the root, path_ goes from "\" to "\DOS\" and the result is 1, the length
// QrSendDir cuts back to when that listing ends. A file only sets currentName_ and leaves path_
// alone.
std::size_t FatCapture::QrPrintPath(const FatDirEntry& entry)
{
    const std::size_t before = path_.size();
    if (entry[11] == 0x0F || isDotEntry(entry))
        return before;
    const std::string name = fatPathName(entry);
    if (listener_ != nullptr)
        listener_->fileReached(path_ + name, fatEntrySize(entry));
    if ((entry[11] & 0x10) != 0) {
        if (path_.size() + name.size() + 1 > kFatPathMax)
            raiseInternalError(kFatPathTooDeep, "Directory tree deeper than %u characters of path",
                               static_cast<unsigned>(kFatPathMax));
        path_ += name + "\\";
        currentName_.clear();
    } else {
        currentName_ = name;
    }
    return before;
}

std::uint32_t FatCapture::QrSndCloneFile(const FatDirEntry& entry)
{
    if (!source_.hasData(entry))
        return 0;
    const FatPartInfo& info = source_.info();
    const std::uint32_t size = fatEntrySize(entry);
    if (options_.counting) {
        const std::uint64_t clusters = (std::uint64_t{size} + info.ClusterSize - 1) / info.ClusterSize;
        // Whole clusters count, without reading the file: 10000 bytes in 4096-byte clusters of 8
        // sectors make 3 clusters, 24 sectors. The 64-bit sum keeps sizes near 4 GiB from
        // wrapping.
        countedSectors_ += clusters * info.bpbx.sectorsPerCluster;
        return 0;
    }
    source_.beginFile(
        entry, path_ + currentName_,
        [this](const std::string& name) { return listener_ != nullptr && listener_->shortChain(name); }, listing_);
    // A sink forces the CRC whatever the options say, because the record after the data carries
    // it.
    const bool crcs = options_.checkCRC || options_.fileCrcs || sink_ != nullptr;
    std::uint64_t remaining = size;
    // Taken on the CRC workers while the next blocks are read and sent.
    Crc32Accumulator running(!crcs);
    for (;;) {
        const FatFileBlock block = source_.QrGetCloneBuffer(block_.data());
        if (listener_ != nullptr)
            listener_->sectorsCopied(block.length / 512);
        // Cuts the last block at the file's size, so slack after its end is neither sent nor put
        // in the CRC; sectorsCopied above still gets the full block length.
        const auto n = static_cast<std::uint16_t>(std::min<std::uint64_t>(block.length, remaining));
        running.update(block_.data(), n);
        if (sink_ != nullptr)
            sink_->send(kFatFileData, block.last ? 1 : 0, block.firstHalf ? 1 : 0, block_.data(), n);
        remaining -= n;
        // The source's last flag ends the loop, not remaining, so a chain accepted as too short
        // ends here as well.
        if (block.last)
            break;
    }
    const std::uint32_t crc = running.value();
    if (sink_ != nullptr) {
        std::uint8_t data[20] = {};
        Core::storeLittleEndian32(data, crc);
        Core::storeLittleEndian32(data + 4, crc);
        sink_->send(kFatFileCrc, 1, 0, data, sizeof data);
    }
    return crc;
}

void FatCapture::QrSendDir()
{
    Core::TraceScope scope("QrSendDir");
    struct Frame {
        FatDirCursor cursor;
        std::size_t pathLength;
    };
    std::vector<Frame> open;
    open.push_back({source_.root(), path_.size()});
    std::vector<FatDirEntry> buffered;
    while (!open.empty()) {
        const unsigned depth = open.back().cursor.depth;
        const FatDirEntry e = source_.QrGetNextDEin(open.back().cursor);
        // An ignored entry takes its collected long-name pieces with it. The filter must let the
        // end marker through, since only that entry closes a listing.
        if (filter_ != nullptr && filter_->QrIgnoreFile(path_, e.data())) {
            buffered.clear();
            continue;
        }
        // A long name waits for its short entry.
        if (e[11] == 0x0F && (e[0] & 0x40) != 0)
            buffered.clear();
        // When the slots run out, the newest entry replaces the last one, so the short entry still
        // gets into the group.
        if (buffered.size() < kLongNameBuffer)
            buffered.push_back(e);
        else
            buffered.back() = e;
        // A first byte of 0 ends the listing whatever the attribute byte says, so it is not held
        // back as a name piece.
        if (e[11] == 0x0F && e[0] != 0)
            continue;

        // QrSndCloneFile passes this to beginFile. It points into open, and a push_back may move
        // the frames, so it is cleared before the push below.
        listing_ = &open.back().cursor;
        bool descend = false;
        FatDirEntry directory{};
        std::size_t pathBefore = 0;
        for (const FatDirEntry& b : buffered) {
            if (!options_.counting)
                sendEntry(b);
            if (b[0] == 0)
                break;
            if (b[11] == 0x0F) {
                longName_.FmtLongName(b.data());
                if (listener_ != nullptr)
                    listener_->entryWalked(depth, path_, b, 0, longName_);
                continue;
            }
            if (!isDotEntry(b) && (b[11] & 0x08) == 0) {
                if (listener_ != nullptr && !options_.counting)
                    listener_->entrySent(depth, b, longName_);
                // With fileCrcs the name must stay valid until entryWalked, which comes after the
                // file's data.
                if (!options_.fileCrcs)
                    longName_.clearValid();
            }
            const std::size_t before = QrPrintPath(b);
            if ((b[11] & 0x10) == 0) {
                const std::uint32_t crc = QrSndCloneFile(b);
                if (listener_ != nullptr && (b[11] & 0x08) == 0)
                    listener_->fileDone(depth, path_.substr(0, before), b, crc);
                if (listener_ != nullptr)
                    listener_->entryWalked(depth, path_, b, crc, longName_);
            } else if (!isDotEntry(b)) {
                if (listener_ != nullptr) {
                    listener_->directoryReached(depth + 1, path_, b);
                    listener_->entryWalked(depth + 1, path_, b, 0, longName_);
                }
                // The descent waits until the whole group is sent; opening the listing happens
                // after the loop.
                descend = true;
                directory = b;
                pathBefore = before;
            }
        }
        buffered.clear();
        listing_ = nullptr;
        if (e[0] == 0) {
            if (listener_ != nullptr)
                listener_->listingEnded();
            // Takes the finished directory's name off again, so the parent's next entries get the
            // right path.
            path_.resize(open.back().pathLength);
            open.pop_back();
            continue;
        }
        if (descend)
            open.push_back({source_.subdirectory(directory, depth + 1), pathBefore});
    }
    // Added once, after the last listing, so countedSectors is complete only when the walk has
    // returned.
    countedSectors_ += source_.directorySectorsRead();
}

} // namespace Tovra
