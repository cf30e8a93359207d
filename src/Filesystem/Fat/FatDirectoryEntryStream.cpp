#include "Filesystem/Fat/FatDirectoryEntryStream.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamProxy.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryEntryStream";

} // namespace

void FatDirectoryEntryStreamProxy::throwClosed() const
{
    raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectoryEntryStreamProxy", 35),
                  FilesystemStatus::fsDirectoryClosed);
}

void FatDirectoryEntryStream::setGeometry(std::uint32_t maximumLength)
{
    blockSize_ = stream().getBlockSize();
    entriesPerBlock_ = blockSize_ >> 5;
    entryLimit_ = maximumLength / 32;
    emptyRecord_.fill(0);
    if (entriesPerBlock_ == 0)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "Directory blocks smaller than a record");
}

FatDirectoryEntryStream::FatDirectoryEntryStream(const std::uint8_t* readOnly, CountedPtr<FatClusterStreamProxy> stream,
                                                 std::uint32_t maximumLength)
    : readOnly_(readOnly), stream_(std::move(stream))
{
    Core::TraceScope scope(kClass, "ctor");
    setGeometry(maximumLength);
    // A directory never holds more than its limit: a hostile chain as long as
    // the volume is not read whole into memory.
    const std::uint64_t limitBlocks = (entryLimit_ + entriesPerBlock_ - 1) / entriesPerBlock_;
    const std::uint32_t blocks =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(this->stream().getLength(), limitBlocks));
    std::vector<std::uint8_t> buffer(blocks * blockSize_);
    const std::uint32_t read = blocks == 0 ? 0 : this->stream().readAt(0, buffer.data(), blocks, false);
    bool endSeen = false;
    for (std::uint32_t block = 0; block < read && !endSeen; ++block) {
        for (std::uint64_t j = 0; j < entriesPerBlock_; ++j) {
            const std::uint8_t* record = buffer.data() + block * blockSize_ + j * 32;
            if (record[0] == 0x00)
                endSeen = true;
            Record held = emptyRecord_;
            if (!endSeen)
                std::memcpy(held.data(), record, 32);
            entries_.push_back(held);
        }
    }
}

FatDirectoryEntryStream::FatDirectoryEntryStream(const std::uint8_t* readOnly, CountedPtr<FatClusterStreamProxy> stream,
                                                 std::uint32_t maximumLength, bool root,
                                                 std::uint32_t parentFirstCluster, std::uint16_t creationDate,
                                                 std::uint16_t creationTime, std::uint8_t creationFineTime,
                                                 std::uint16_t writeDate, std::uint16_t writeTime,
                                                 std::uint16_t lastAccessDate)
    : readOnly_(readOnly), stream_(std::move(stream))
{
    Core::TraceScope scope(kClass, "create ctor");
    setGeometry(maximumLength);
    const std::uint32_t length = this->stream().getLength();
    const std::uint64_t total = entriesPerBlock_ * length;
    entries_.reserve(total);
    if (!root) {
        Record record{};
        FatDirectoryRecordView view(record.data());
        view.clear();
        view.setAttributes(FatDirectoryRecordView::kDirectory);
        view.setCreationDateTime(creationDate, creationTime, creationFineTime);
        view.setLastAccessDate(lastAccessDate);
        view.setWriteDateTime(writeDate, writeTime);
        view.setFileSize(0);
        Record dot = record;
        FatDirectoryRecordView(dot.data()).setName(reinterpret_cast<const std::uint8_t*>(".          "));
        FatDirectoryRecordView(dot.data()).setFirstCluster(this->stream().getFirstCluster());
        Record dotDot = record;
        FatDirectoryRecordView(dotDot.data()).setName(reinterpret_cast<const std::uint8_t*>("..         "));
        FatDirectoryRecordView(dotDot.data()).setFirstCluster(parentFirstCluster);
        entries_.push_back(dot);
        entries_.push_back(dotDot);
    }
    while (entries_.size() < total)
        entries_.push_back(emptyRecord_);
    for (std::uint32_t block = 0; block < length; ++block)
        dirtyBlocks_.push_back(block);
}

FatDirectoryEntryStream::~FatDirectoryEntryStream()
{
    Core::TraceScope scope(kClass, "dtor");
}

std::uint8_t* FatDirectoryEntryStream::getEntry(std::uint64_t index)
{
    if (index >= entries_.size())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsInvalidArgument, "Directory record index past the directory");
    return entries_[index].data();
}

std::uint32_t FatDirectoryEntryStream::getFirstCluster()
{
    return stream().getFirstCluster();
}

void FatDirectoryEntryStream::updateEntry(std::uint64_t index, const std::uint8_t* record)
{
    Core::TraceScope scope(kClass, "updateEntry");
    FatReadOnlyEnforcer::check(readOnly_);
    std::memcpy(getEntry(index), record, 32);
    dirtyBlocks_.push_back(static_cast<std::uint32_t>(index / entriesPerBlock_));
}

void FatDirectoryEntryStream::appendEntries(std::uint64_t count)
{
    Core::TraceScope scope(kClass, "appendEntries");
    FatReadOnlyEnforcer::check(readOnly_);
    if (entryLimit_ < count + entries_.size())
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectoryEntryStream", 210),
                      FilesystemStatus::fsDirectoryFull);
    const std::uint64_t old = stream().getLength();
    const std::uint64_t needed = (entries_.size() + count + entriesPerBlock_ - 1) / entriesPerBlock_;
    if (old < needed && stream().setLength(static_cast<std::uint32_t>(needed)) < needed)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectoryEntryStream", 216),
                      FilesystemStatus::fsVolumeFull);
    while (entries_.size() < needed * entriesPerBlock_)
        entries_.push_back(emptyRecord_);
    for (std::uint64_t block = old; block < needed; ++block)
        dirtyBlocks_.push_back(static_cast<std::uint32_t>(block));
}

std::uint64_t FatDirectoryEntryStream::readAt(std::uint64_t offset, void* buffer, std::uint64_t length)
{
    Core::TraceScope scope(kClass, "readAt");
    const std::uint64_t total = std::uint64_t{stream().getLength()} * blockSize_;
    if (offset > total || length == 0)
        return 0;
    const std::uint64_t result = std::min(total - offset, length);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t held = entries_.size() * 32;
    for (std::uint64_t i = 0; i < result; ++i) {
        const std::uint64_t at = offset + i;
        out[i] = at < held ? entries_[at / 32][at % 32] : 0;
    }
    return result;
}

void FatDirectoryEntryStream::flush()
{
    Core::TraceScope scope(kClass, "flush");
    if (dirtyBlocks_.empty())
        return;
    std::sort(dirtyBlocks_.begin(), dirtyBlocks_.end());
    dirtyBlocks_.erase(std::unique(dirtyBlocks_.begin(), dirtyBlocks_.end()), dirtyBlocks_.end());
    for (std::uint32_t block : dirtyBlocks_) {
        // A block the stream no longer has is a write that did not happen.
        if (stream().writeAt(block, entries_[block * entriesPerBlock_].data(), 1, false) != 1)
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsVolumeFull, "A directory block could not be written");
    }
    dirtyBlocks_.clear();
}

} // namespace Tovra::Filesystem
