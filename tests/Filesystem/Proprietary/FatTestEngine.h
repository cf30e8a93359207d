// A FAT12/16 engine of the tests, behind the filesystem-neutral interfaces:
// it reads volumes that mkfs.fat and mtools made (long names included),
// creates files and directories with short names, and moves clusters for
// the defragmenter. The volume is held in memory and written back on flush
// and close. Its builder comes before the program's builders.
#pragma once

#include "FilesystemTestDoubles.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatRecogniseFacet.h"
#include "Filesystem/Neighbours/EngineFacets.h"
#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/Types/FilesystemTypeBuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace FilesystemTest {

using Status = Fs::FilesystemStatus;

// Folds only a to z, so letters outside ASCII keep their case. shortName() and sameName() both go
// through it, which is why a file created as readme.txt is found under any mix of case.
inline std::u16string upperAscii(std::u16string text)
{
    for (auto& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return text;
}

// Holds the whole device in one byte buffer; directory entries, streams and the defragmenter share
// one such object and edit the buffer in place. load() must succeed before anything else is used,
// since it fills in the layout, and nothing reaches the device until store(). The buffer is sized
// only in load(), so pointers from at() and cluster() stay valid afterwards. Cluster numbers here
// are FAT numbers, running from 2 to clusterCount + 1.
class FatVolume {
public:
    explicit FatVolume(Fs::VolumeRef volume) : volume_(std::move(volume)) {}

    bool load()
    {
        auto device = volume_->getBlockDevice();
        const std::uint64_t blockBytes = device->getBytesPerBlock();
        bytes_.assign(device->getBlockCount() * blockBytes, 0);
        if (bytes_.size() < 512 || !device->read(0, device->getBlockCount(), bytes_.data()))
            return false;
        bytesPerSector = u16(11);
        sectorsPerCluster = bytes_[13];
        const std::uint32_t reserved = u16(14);
        fats = bytes_[16];
        rootEntries = u16(17);
        // The 16-bit sector count is zero on volumes too large for it; the 32-bit field then holds
        // the count.
        const std::uint32_t total = u16(19) != 0 ? u16(19) : u32(32);
        sectorsPerFat = u16(22);
        // The first two are divisors further down, and FAT32 leaves the 16-bit FAT size at zero,
        // so such a volume is refused here.
        if (bytesPerSector == 0 || sectorsPerCluster == 0 || sectorsPerFat == 0)
            return false;
        fatOffset = reserved * bytesPerSector;
        rootOffset = fatOffset + fats * sectorsPerFat * bytesPerSector;
        // The root directory is rounded up to whole sectors. With 1 reserved sector, 2 FATs of 9
        // sectors and 224 root entries of 32 bytes it takes 14 sectors, so data begins at sector 1
        // + 18 + 14 = 33.
        dataSector = reserved + fats * sectorsPerFat + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
        clusterCount = (total - dataSector) / sectorsPerCluster;
        // The cluster count alone decides the entry width: 4084 clusters make FAT12, 4085 make
        // FAT16.
        fat12 = clusterCount < 4085;
        // The volume may be smaller than the device but not larger, or cluster() could point past
        // the buffer. The product is formed in 64 bits because it can exceed 32.
        return std::uint64_t(total) * bytesPerSector <= bytes_.size();
    }
    bool store()
    {
        auto device = volume_->getBlockDevice();
        return device->write(0, bytes_.size() / device->getBytesPerBlock(), bytes_.data());
    }

    std::uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    // Reads the first FAT copy. End marks of both widths come back as the single value 0xFFFF, so
    // callers need not know the width; 0 means free.
    std::uint32_t fat(std::uint32_t n) const
    {
        if (fat12) {
            // Two FAT12 entries share three bytes. Entry 4 starts at byte 6 and takes the low 12
            // bits of bytes 6 and 7; entry 5 starts at byte 7 and takes the high 12 bits of bytes
            // 7 and 8.
            const std::size_t at = fatOffset + n * 3 / 2;
            const std::uint32_t pair = bytes_[at] | (bytes_[at + 1] << 8);
            const std::uint32_t value = (n & 1) ? pair >> 4 : pair & 0xFFF;
            return value >= 0xFF8 ? 0xFFFF : value;
        }
        return u16(fatOffset + n * 2) >= 0xFFF8 ? 0xFFFF : u16(fatOffset + n * 2);
    }
    // Updates each FAT copy, so that they stay equal. The number is not checked, and keeping the
    // chain whole is the caller's task.
    void setFat(std::uint32_t n, std::uint32_t value)
    {
        for (std::uint32_t copy = 0; copy < fats; ++copy) {
            const std::size_t base = fatOffset + copy * sectorsPerFat * bytesPerSector;
            if (fat12) {
                const std::size_t at = base + n * 3 / 2;
                const std::uint32_t v = value & 0xFFF;
                if (n & 1) {
                    // The low half of this byte belongs to the even entry before it and must
                    // survive. Storing 0xABC in entry 5 puts C into the high half of byte 7 and AB
                    // into byte 8.
                    bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((v & 0x0F) << 4));
                    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 4);
                } else {
                    bytes_[at] = static_cast<std::uint8_t>(v);
                    bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | (v >> 8));
                }
            } else {
                bytes_[base + n * 2] = static_cast<std::uint8_t>(value);
                bytes_[base + n * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
            }
        }
    }
    static constexpr std::uint32_t kEnd = 0xFFFF;
    bool isFree(std::uint32_t n) const { return fat(n) == 0; }
    // The first data cluster has number 2, hence the subtraction; smaller numbers are not allowed
    // and are not checked for. With data at sector 33 and one 512-byte sector per cluster, cluster
    // 5 starts at sector 36, byte 18432.
    std::uint8_t* cluster(std::uint32_t n)
    {
        return bytes_.data() + (std::size_t(dataSector) + std::size_t(n - 2) * sectorsPerCluster) * bytesPerSector;
    }
    std::vector<std::uint32_t> chain(std::uint32_t first) const
    {
        std::vector<std::uint32_t> result;
        // Stops at an end mark, a free entry or a number out of range. The size test ends a chain
        // that loops back on itself, and a first cluster of 0, as an empty file has, gives an
        // empty list.
        for (std::uint32_t n = first; n >= 2 && n < clusterCount + 2 && result.size() <= clusterCount; n = fat(n))
            result.push_back(n);
        return result;
    }
    std::uint32_t freeCount() const
    {
        std::uint32_t count = 0;
        for (std::uint32_t n = 2; n < clusterCount + 2; ++n)
            count += isFree(n) ? 1 : 0;
        return count;
    }
    // The first free cluster, 0 when none; zero-filled and ended.
    std::uint32_t allocate()
    {
        for (std::uint32_t n = 2; n < clusterCount + 2; ++n) {
            if (isFree(n)) {
                setFat(n, kEnd);
                // A new directory depends on the zeros: a first byte of 0 in a slot ends its
                // listing. A file that grows reads zeros from its new clusters.
                std::memset(cluster(n), 0, clusterBytes());
                return n;
            }
        }
        return 0;
    }
    void freeChain(std::uint32_t first)
    {
        // The chain is collected in full before the first entry is cleared; clearing while walking
        // would lose the link to the next cluster.
        for (std::uint32_t n : chain(first))
            setFat(n, 0);
    }
    // Byte offsets of a directory's 32-byte slots (cluster 0: the root).
    std::vector<std::size_t> slots(std::uint32_t directory)
    {
        std::vector<std::size_t> result;
        // The root of FAT12 and FAT16 is a fixed area outside the clusters; other directories are
        // cluster chains. Byte 0 belongs to the boot sector, so 0 is no slot offset, and other
        // code uses it for the root or for nothing found.
        if (directory == 0) {
            for (std::uint32_t i = 0; i < rootEntries; ++i)
                result.push_back(rootOffset + i * 32);
        } else {
            for (std::uint32_t n : chain(directory))
                for (std::uint32_t i = 0; i < clusterBytes() / 32; ++i)
                    result.push_back(static_cast<std::size_t>(cluster(n) - bytes_.data()) + i * 32);
        }
        return result;
    }
    std::uint8_t* at(std::size_t offset) { return bytes_.data() + offset; }
    std::uint32_t u16(std::size_t at) const { return Tovra::Core::loadLittleEndian16(&bytes_[at]); }
    std::uint32_t u32(std::size_t at) const { return Tovra::Core::loadLittleEndian32(&bytes_[at]); }
    void put16(std::size_t at, std::uint32_t v)
    {
        Tovra::Core::storeLittleEndian16(&bytes_[at], static_cast<std::uint16_t>(v));
    }
    void put32(std::size_t at, std::uint32_t v) { Tovra::Core::storeLittleEndian32(&bytes_[at], v); }

    const Fs::VolumeRef& volume() const { return volume_; }
    std::uint32_t bytesPerSector = 512, sectorsPerCluster = 1, fats = 2, rootEntries = 0, sectorsPerFat = 0;
    // The first two are byte offsets into the buffer, dataSector is a sector number, and
    // clusterCount leaves out the two reserved FAT entries.
    std::uint32_t fatOffset = 0, rootOffset = 0, dataSector = 0, clusterCount = 0;
    bool fat12 = true;
    // Set from the mount type. The setters above ignore it; directory entries test it when they
    // open, create or erase, and the defragmenter before a move.
    bool readOnly = false;

private:
    Fs::VolumeRef volume_;
    std::vector<std::uint8_t> bytes_;
};

using FatVolumeRef = std::shared_ptr<FatVolume>;

// An 8.3 name of the short entry, or empty when the name has no such form.
inline std::string shortName(const std::u16string& name)
{
    const std::u16string upper = upperAscii(name);
    // The last dot separates the extension: readme.txt becomes README, two blanks, TXT. In a.b.c
    // the base keeps a dot and is refused below, and .txt fails for its empty base.
    const auto dot = upper.rfind(u'.');
    const std::u16string base = dot == std::u16string::npos ? upper : upper.substr(0, dot);
    const std::u16string ext = dot == std::u16string::npos ? u"" : upper.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return {};
    std::string result(11, ' ');
    for (std::size_t i = 0; i < base.size(); ++i)
        result[i] = static_cast<char>(base[i]);
    for (std::size_t i = 0; i < ext.size(); ++i)
        result[8 + i] = static_cast<char>(ext[i]);
    for (char c : result)
        if (static_cast<unsigned char>(c) >= 0x80 || std::strchr("\"*+,/:;<=>?[\\]|.", c) != nullptr || c == 0)
            return {};
    return result;
}

class FatEntry;

// The one data stream of a file. It keeps no length or position: size and first cluster are read
// from the 32-byte slot on each call, at bytes 28 and 26, so several streams on one file see each
// other's changes at once.
class FatStream : public Fs::Stream {
public:
    FatStream(FatVolumeRef volume, std::size_t slot) : volume_(std::move(volume)), slot_(slot) {}
    std::uint32_t getType() override { return Fs::StreamId::kData; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength(Status& status) override
    {
        status.set(0);
        return volume_->u32(slot_ + 28);
    }
    void setLength(Status& status, std::int64_t length) override
    {
        if (!resizeChain(status, length))
            return;
        volume_->put32(slot_ + 28, static_cast<std::uint32_t>(length));
        status.set(0);
    }
    std::int64_t readAt(Status& status, std::int64_t position, void* buffer, std::int64_t count) override
    {
        const std::int64_t length = volume_->u32(slot_ + 28);
        // Cuts the request at the end of the file: with length 100, reading 20 bytes at 90 gives
        // 10. Beyond the end the difference is negative and becomes 0, which is success, not an
        // error.
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, length - position));
        transfer(position, static_cast<std::uint8_t*>(buffer), n, false);
        status.set(0);
        return n;
    }
    std::int64_t writeAt(Status& status, std::int64_t position, const void* buffer, std::int64_t count) override
    {
        const std::int64_t end = position + count;
        // Only a write past the end grows the file; one inside leaves size and chain alone. If the
        // growth fails, no byte is written.
        if (end > volume_->u32(slot_ + 28)) {
            if (!resizeChain(status, end))
                return 0;
            volume_->put32(slot_ + 28, static_cast<std::uint32_t>(end));
        }
        // transfer() has one pointer for both directions and only reads through it when writing to
        // the volume, so dropping const changes nothing in the caller's buffer.
        transfer(position, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(buffer)), count, true);
        status.set(0);
        return count;
    }
    std::uint32_t firstCluster() const { return volume_->u16(slot_ + 26); }
    void setFirstCluster(std::uint32_t n) { volume_->put16(slot_ + 26, n); }
    const FatVolumeRef& volume() const { return volume_; }
    std::size_t slot() const { return slot_; }

private:
    // Makes the chain exactly as long as the length needs, rounded up: with 512-byte clusters 513
    // bytes need two and 0 bytes none. On success the status and the size field are left for the
    // caller to set.
    bool resizeChain(Status& status, std::int64_t length)
    {
        const std::uint32_t bytes = volume_->clusterBytes();
        const std::size_t wanted = static_cast<std::size_t>((length + bytes - 1) / bytes);
        std::vector<std::uint32_t> chain = volume_->chain(firstCluster());
        // Counting first means a request that does not fit changes nothing, and allocate() below
        // cannot run dry.
        if (wanted > chain.size() && volume_->freeCount() < wanted - chain.size()) {
            status.set(Status::fsVolumeFull);
            return false;
        }
        while (chain.size() < wanted) {
            const std::uint32_t n = volume_->allocate();
            if (chain.empty())
                setFirstCluster(n);
            else
                volume_->setFat(chain.back(), n);
            chain.push_back(n);
        }
        // Shrinking five clusters to two frees the third and what follows, then ends the chain at
        // the second. With none left the slot's first cluster becomes 0, the form of an empty
        // file.
        if (chain.size() > wanted) {
            volume_->freeChain(chain[wanted]);
            if (wanted == 0)
                setFirstCluster(0);
            else
                volume_->setFat(chain[wanted - 1], FatVolume::kEnd);
        }
        return true;
    }
    void transfer(std::int64_t position, std::uint8_t* data, std::int64_t count, bool write)
    {
        const std::uint32_t bytes = volume_->clusterBytes();
        const std::vector<std::uint32_t> chain = volume_->chain(firstCluster());
        // Works cluster by cluster, since neighbours in the chain need not be neighbours on the
        // volume. With 512-byte clusters, 100 bytes at position 1000 become 24 bytes at offset 488
        // of the second cluster and 76 at the start of the third.
        while (count > 0) {
            const std::size_t index = static_cast<std::size_t>(position / bytes);
            const std::uint32_t offset = static_cast<std::uint32_t>(position % bytes);
            const std::int64_t n = std::min<std::int64_t>(count, bytes - offset);
            std::uint8_t* place = volume_->cluster(chain.at(index)) + offset;
            if (write)
                std::memcpy(place, data, static_cast<std::size_t>(n));
            else
                std::memcpy(data, place, static_cast<std::size_t>(n));
            position += n;
            data += n;
            count -= n;
        }
    }

    FatVolumeRef volume_;
    std::size_t slot_;
};

// A handle on one 32-byte slot rather than a copy: attributes, size and first cluster come from
// the volume buffer on each call. Only the long name and the slots that hold it are fixed at
// creation, as children() collected them; an entry from makeChild() has neither.
class FatEntry : public Fs::DirectoryEntry, public std::enable_shared_from_this<FatEntry> {
public:
    // A slot of 0 is the root directory.
    FatEntry(FatVolumeRef volume, std::size_t slot, std::u16string longName, std::vector<std::size_t> nameSlots)
        : volume_(std::move(volume)), slot_(slot), longName_(std::move(longName)), nameSlots_(std::move(nameSlots))
    {
    }
    bool isRoot() const { return slot_ == 0; }
    std::uint8_t attributes() const { return isRoot() ? 0x10 : volume_->at(slot_)[11]; }
    std::uint32_t firstCluster() const { return isRoot() ? 0 : volume_->u16(slot_ + 26); }

    std::u16string getName() override { return longName_.empty() ? getAlternateName() : longName_; }
    bool hasAlternateName() override { return !longName_.empty(); }
    std::u16string getAlternateName() override
    {
        if (isRoot())
            return {};
        const char* raw = reinterpret_cast<const char*>(volume_->at(slot_));
        std::string base(raw, 8), ext(raw + 8, 3);
        // For an all-blank field the search gives npos, and npos + 1 wraps to 0, so the whole text
        // is erased.
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        std::string text = ext.empty() ? base : base + "." + ext;
        return std::u16string(text.begin(), text.end());
    }
    std::int64_t getSize() override { return isDirectory() ? 0 : volume_->u32(slot_ + 28); }
    Tovra::Utilities::DateTime getModifiedDateTime() override { return {}; }
    Tovra::Utilities::DateTime getLastAccessedDateTime() override { return {}; }
    Tovra::Utilities::DateTime getCreationDateTime() override { return {}; }
    std::uint64_t getId() override { return slot_; }
    bool isHidden() override { return (attributes() & 0x02) != 0; }
    bool isSystem() override { return (attributes() & 0x04) != 0; }
    bool isReadable() override { return true; }
    bool isWritable() override { return !volume_->readOnly && (attributes() & 0x01) == 0; }
    bool isArchive() override { return (attributes() & 0x20) != 0; }
    bool isFile() override { return (attributes() & 0x10) == 0; }
    bool isDirectory() override { return (attributes() & 0x10) != 0; }

    void setHidden(Status& status, bool value) override { setBit(status, 0x02, value); }
    void setSystem(Status& status, bool value) override { setBit(status, 0x04, value); }
    void setReadable(Status& status, bool) override { status.set(Status::fsNotSupported); }
    // FAT stores a read-only bit, so the value is inverted.
    void setWritable(Status& status, bool value) override { setBit(status, 0x01, !value); }
    void setArchive(Status& status, bool value) override { setBit(status, 0x20, value); }

    Fs::DirectoryIteratorRef getIterator(Status& status, const std::u16string& pattern) override;
    Fs::DirectoryEntryRef find(Status& status, const std::u16string& name) override;
    bool hasStream(const Fs::StreamId& id) override { return isFile() && id == Fs::StreamId(); }
    std::uint32_t getStreamCount() override { return isFile() ? 1 : 0; }
    Fs::StreamId getStreamIdByIndex(Status& status, std::uint32_t index) override
    {
        status.set(index < getStreamCount() ? Status::fsOk : Status::fsUnsupportedStreamId);
        return {};
    }
    // A read-only volume still hands out read streams. The share mode is ignored, so two writers
    // can hold the same file.
    Fs::StreamRef getStream(Status& status, const Fs::StreamId& id, int access, int) override
    {
        if (!hasStream(id)) {
            status.set(Status::fsStreamDoesNotExist);
            return {};
        }
        if (access != Fs::streamRead && volume_->readOnly) {
            status.set(Status::fsFilesystemNotWriteable);
            return {};
        }
        status.set(0);
        return std::make_shared<FatStream>(volume_, slot_);
    }
    Fs::StreamRef getStream(Status& status, std::uint32_t index, int access, int share) override
    {
        return getStream(status, Fs::StreamId(), access, share);
    }
    // The data stream exists as long as the file does, so creating it means emptying it.
    Fs::StreamRef createStream(Status& status, const Fs::StreamId& id, int access, int share) override
    {
        Fs::StreamRef stream = getStream(status, id, access, share);
        if (stream)
            stream->setLength(status, 0);
        return status.ok() ? stream : nullptr;
    }
    void deleteStream(Status& status, const Fs::StreamId& id) override
    {
        if (!hasStream(id)) {
            status.set(Status::fsStreamDoesNotExist);
            return;
        }
        FatStream(volume_, slot_).setLength(status, 0);
    }
    Fs::DirectoryEntryRef createFile(Status& status, const std::u16string& name, std::uint32_t) override
    {
        return makeChild(status, name, 0x20, 0);
    }
    Fs::DirectoryEntryRef createFileInPlace(Status& status, const std::u16string& name,
                                            const Fs::ClusterExtentList& extents, std::int64_t length) override
    {
        // The extents are checked in full before the child is made, so a cluster in use leaves the
        // directory and the FAT untouched. Extents count from the first data cluster, hence the 2
        // added to reach FAT numbers.
        for (const auto& [first, count] : extents)
            for (std::int64_t i = 0; i < count; ++i)
                if (first + i >= volume_->clusterCount || !volume_->isFree(static_cast<std::uint32_t>(first + i + 2))) {
                    status.set(Status::fsInUse);
                    return {};
                }
        auto child = makeChild(status, name, 0x20, 0);
        if (!child)
            return {};
        std::uint32_t previous = 0;
        for (const auto& [first, count] : extents) {
            for (std::int64_t i = 0; i < count; ++i) {
                const auto n = static_cast<std::uint32_t>(first + i + 2);
                // Each cluster is ended first and linked from the one before it afterwards, so the
                // chain is complete after each step. Extents of 2 clusters at 10 and 1 at 30 give
                // 12 to 13 to 32, then the end.
                volume_->setFat(n, FatVolume::kEnd);
                if (previous == 0)
                    volume_->put16(child->slot_ + 26, n);
                else
                    volume_->setFat(previous, n);
                previous = n;
            }
        }
        volume_->put32(child->slot_ + 28, static_cast<std::uint32_t>(length));
        return child;
    }
    Fs::DirectoryEntryRef createFileInPlace(Status& status, Fs::DirectoryEntryDescriptor&,
                                            const Fs::ClusterExtentList&) override
    {
        status.set(Status::fsNotSupported);
        return {};
    }
    Fs::DirectoryEntryRef createDirectory(Status& status, const std::u16string& name, std::uint32_t) override
    {
        // The cluster is taken first because the new slot has to name it; if makeChild() refuses,
        // it is given back.
        const std::uint32_t n = volume_->allocate();
        if (n == 0) {
            status.set(Status::fsVolumeFull);
            return {};
        }
        auto child = makeChild(status, name, 0x10, n);
        if (!child) {
            volume_->setFat(n, 0);
            return {};
        }
        // Writes the dot and dotdot entries, which name the directory itself and its parent, with
        // 0 for a parent that is the root. Their cluster fields sit at byte 26 of each slot, so at
        // 26 and 58.
        std::uint8_t* dots = volume_->cluster(n);
        std::memcpy(dots, ".          ", 11);
        dots[11] = 0x10;
        dots[26] = static_cast<std::uint8_t>(n);
        dots[27] = static_cast<std::uint8_t>(n >> 8);
        std::memcpy(dots + 32, "..         ", 11);
        dots[43] = 0x10;
        dots[58] = static_cast<std::uint8_t>(firstCluster());
        dots[59] = static_cast<std::uint8_t>(firstCluster() >> 8);
        return child;
    }
    void renameChild(Status& status, const std::u16string&, const std::u16string&) override
    {
        status.set(Status::fsNotSupported);
    }
    void deleteChild(Status& status, const std::u16string& name) override
    {
        auto child = std::static_pointer_cast<FatEntry>(find(status, name));
        if (child)
            child->erase(status);
    }

    void erase(Status& status)
    {
        if (volume_->readOnly) {
            status.set(Status::fsFilesystemNotWriteable);
            return;
        }
        volume_->freeChain(firstCluster());
        // 0xE5 in the first byte marks a slot as deleted. The long-name slots are marked too, or
        // they would stay behind without their short entry.
        for (std::size_t slot : nameSlots_)
            volume_->at(slot)[0] = 0xE5;
        volume_->at(slot_)[0] = 0xE5;
        status.set(0);
    }
    // Lists the directory as it stands now. Long-name slots come before the short entry they
    // belong to, so name and slot list build up until that entry is reached and are then cleared
    // for the next one.
    std::vector<std::shared_ptr<FatEntry>> children()
    {
        std::vector<std::shared_ptr<FatEntry>> result;
        std::u16string longName;
        std::vector<std::size_t> nameSlots;
        for (std::size_t slot : volume_->slots(firstCluster())) {
            const std::uint8_t* raw = volume_->at(slot);
            if (raw[0] == 0)
                break;
            if (raw[0] == 0xE5) {
                longName.clear();
                nameSlots.clear();
                continue;
            }
            // Must come before the test for 0x08 below, because 0x0F contains that bit and
            // long-name slots would be skipped as volume labels.
            if (raw[11] == 0x0F) {
                std::u16string part;
                // The 13 characters sit in three groups around other fields of the slot. A name
                // that does not fill them ends with 0, followed by 0xFFFF as padding.
                for (int offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
                    const char16_t c = static_cast<char16_t>(raw[offset] | (raw[offset + 1] << 8));
                    if (c == 0 || c == 0xFFFF)
                        break;
                    part.push_back(c);
                }
                // The last part is stored first, hence the prepending: for a name of 20 characters
                // the first slot brings characters 14 to 20, the second 1 to 13.
                longName = part + longName;
                nameSlots.push_back(slot);
                continue;
            }
            if ((raw[11] & 0x08) != 0 || raw[0] == '.') {
                longName.clear();
                nameSlots.clear();
                continue;
            }
            result.push_back(std::make_shared<FatEntry>(volume_, slot, longName, nameSlots));
            longName.clear();
            nameSlots.clear();
        }
        return result;
    }

private:
    void setBit(Status& status, std::uint8_t bit, bool value)
    {
        // The root has no slot of its own; with offset 0 the write below would hit the boot
        // sector.
        if (isRoot() || volume_->readOnly) {
            status.set(Status::fsNotWriteable);
            return;
        }
        std::uint8_t& attribute = volume_->at(slot_)[11];
        attribute = static_cast<std::uint8_t>(value ? attribute | bit : attribute & ~bit);
        status.set(0);
    }
    std::shared_ptr<FatEntry> makeChild(Status& status, const std::u16string& name, std::uint8_t attribute,
                                        std::uint32_t first)
    {
        if (volume_->readOnly) {
            status.set(Status::fsFilesystemNotWriteable);
            return {};
        }
        const std::string shortText = shortName(name);
        if (shortText.empty()) {
            status.set(Status::fsInvalidPath);
            return {};
        }
        // A status of its own keeps the expected not-found result out of the caller's status.
        Status lookup;
        if (find(lookup, name)) {
            status.set(Status::fsAlreadyExists);
            return {};
        }
        std::size_t free = 0;
        // Takes the first unused or deleted slot. A directory without one is not given another
        // cluster; it is reported as full.
        for (std::size_t slot : volume_->slots(firstCluster())) {
            if (volume_->at(slot)[0] == 0 || volume_->at(slot)[0] == 0xE5) {
                free = slot;
                break;
            }
        }
        if (free == 0) {
            status.set(Status::fsDirectoryFull);
            return {};
        }
        std::uint8_t* raw = volume_->at(free);
        std::memset(raw, 0, 32);
        std::memcpy(raw, shortText.data(), 11);
        raw[11] = attribute;
        raw[26] = static_cast<std::uint8_t>(first);
        raw[27] = static_cast<std::uint8_t>(first >> 8);
        status.set(0);
        return std::make_shared<FatEntry>(volume_, free, u"", std::vector<std::size_t>{});
    }

    FatVolumeRef volume_;
    std::size_t slot_;
    std::u16string longName_;
    std::vector<std::size_t> nameSlots_;
};

// Walks a list taken when the iterator was made, so later additions to the directory do not show.
// It starts on the first entry: call get() before positionAtNext(). deleteAt() neither removes the
// entry from the list nor moves on.
class FatIterator : public Fs::DirectoryIterator {
public:
    explicit FatIterator(std::vector<std::shared_ptr<FatEntry>> entries) : entries_(std::move(entries)) {}
    bool positionAtNext(Status& status) override
    {
        status.set(0);
        if (index_ < entries_.size())
            ++index_;
        return index_ < entries_.size();
    }
    Fs::DirectoryEntryRef get(Status& status) override
    {
        if (index_ >= entries_.size()) {
            status.set(Status::fsDoesNotExist);
            return {};
        }
        status.set(0);
        return entries_[index_];
    }
    bool atEnd() override { return index_ >= entries_.size(); }
    void deleteAt(Status& status) override
    {
        if (index_ >= entries_.size()) {
            status.set(Status::fsDoesNotExist);
            return;
        }
        entries_[index_]->erase(status);
    }
    void renameAt(Status& status, const std::u16string&) override { status.set(Status::fsNotSupported); }

private:
    std::vector<std::shared_ptr<FatEntry>> entries_;
    std::size_t index_ = 0;
};

inline bool sameName(const std::shared_ptr<FatEntry>& entry, const std::u16string& name)
{
    const std::u16string wanted = upperAscii(name);
    return upperAscii(entry->getName()) == wanted || upperAscii(entry->getAlternateName()) == wanted;
}

inline Fs::DirectoryIteratorRef FatEntry::getIterator(Status& status, const std::u16string& pattern)
{
    if (!isDirectory()) {
        status.set(Status::fsNotADirectory);
        return {};
    }
    std::vector<std::shared_ptr<FatEntry>> list = children();
    // Only a single asterisk stands for all entries; other patterns are compared as whole names,
    // long or short, without wildcards.
    if (pattern != u"*")
        std::erase_if(list, [&](const auto& entry) { return !sameName(entry, pattern); });
    status.set(0);
    return std::make_shared<FatIterator>(std::move(list));
}

inline Fs::DirectoryEntryRef FatEntry::find(Status& status, const std::u16string& name)
{
    if (!isDirectory()) {
        status.set(Status::fsNotADirectory);
        return {};
    }
    for (auto& child : children()) {
        if (sameName(child, name)) {
            status.set(0);
            return child;
        }
    }
    status.set(Status::fsDoesNotExist);
    return {};
}

// Clusters are counted from the first data cluster (FAT cluster 2).
class FatDefrag : public Fs::FilesystemDefrag {
public:
    explicit FatDefrag(FatVolumeRef volume) : volume_(std::move(volume)) {}
    // Fills a 16-byte header, start and count of 8 bytes each, followed by one bit per cluster,
    // set when in use. bufferBytes measures the bits alone, so the buffer needs 16 bytes more.
    // With a null buffer only count and complete are computed.
    bool getVolumeBitmap(Status& status, std::int64_t start, void* buffer, std::uint64_t bufferBytes,
                         std::int64_t& count, bool& complete) override
    {
        const std::int64_t total = volume_->clusterCount;
        if (start < 0 || start > total) {
            status.set(Status::fsInvalidArgument);
            return false;
        }
        // Two bitmap bytes hold 16 clusters; cluster start + 10 is then bit 2 of the second byte.
        // A start equal to the total gives a count of 0 and is complete.
        count = std::min<std::int64_t>(total - start, static_cast<std::int64_t>(bufferBytes * 8));
        complete = start + count >= total;
        if (buffer != nullptr) {
            auto* out = static_cast<std::uint8_t*>(buffer);
            std::memcpy(out, &start, 8);
            std::memcpy(out + 8, &count, 8);
            std::memset(out + 16, 0, static_cast<std::size_t>(bufferBytes));
            for (std::int64_t i = 0; i < count; ++i)
                if (!volume_->isFree(static_cast<std::uint32_t>(start + i + 2)))
                    out[16 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
        status.set(0);
        return true;
    }
    // Describes the file as runs of adjacent clusters: a 16-byte header with count and startVcn,
    // then per run the file cluster after its end and its first volume cluster. The chain 5, 6, 9
    // gives (2, 3) and (3, 7). With capacity 1 only the first comes back and complete is false;
    // calling again with startVcn 2 gets the other.
    bool getRetrievalPointers(Status& status, const Fs::StreamRef& stream, std::int64_t startVcn, void* buffer,
                              std::uint32_t capacity, bool& complete) override
    {
        auto* fat = dynamic_cast<FatStream*>(stream.get());
        if (fat == nullptr) {
            status.set(Status::fsInvalidArgument);
            return false;
        }
        const std::vector<std::uint32_t> chain = volume_->chain(fat->firstCluster());
        struct Run {
            std::int64_t next, lcn;
        };
        std::vector<Run> runs;
        const auto first = static_cast<std::size_t>(std::max<std::int64_t>(startVcn, 0));
        for (std::size_t i = first; i < chain.size(); ++i) {
            // The test against first keeps a run from reaching back before startVcn and keeps
            // runs.back() off an empty list.
            if (i > first && chain[i] == chain[i - 1] + 1)
                runs.back().next = static_cast<std::int64_t>(i) + 1;
            else
                runs.push_back({static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(chain[i]) - 2});
        }
        const std::size_t returned = std::min<std::size_t>(runs.size(), capacity);
        auto* out = static_cast<std::uint8_t*>(buffer);
        const auto count32 = static_cast<std::uint32_t>(returned);
        std::memset(out, 0, 16);
        std::memcpy(out, &count32, 4);
        std::memcpy(out + 8, &startVcn, 8);
        for (std::size_t i = 0; i < returned; ++i) {
            std::memcpy(out + 16 + i * 16, &runs[i].next, 8);
            std::memcpy(out + 24 + i * 16, &runs[i].lcn, 8);
        }
        complete = returned == runs.size();
        status.set(0);
        return true;
    }
    bool moveFileData(Status& status, const Fs::StreamRef& stream, std::int64_t vcn, std::int64_t target,
                      std::uint32_t count, bool) override
    {
        auto* fat = dynamic_cast<FatStream*>(stream.get());
        if (fat == nullptr || volume_->readOnly) {
            status.set(fat == nullptr ? Status::fsInvalidArgument : Status::fsFilesystemNotWriteable);
            return false;
        }
        std::vector<std::uint32_t> chain = volume_->chain(fat->firstCluster());
        // The whole request is checked before the first change. As the target clusters must also
        // be free, source and target cannot overlap, and a refusal leaves the file as it was.
        if (vcn < 0 || vcn + count > static_cast<std::int64_t>(chain.size())
            || target + count > volume_->clusterCount) {
            status.set(Status::fsInvalidArgument);
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!volume_->isFree(static_cast<std::uint32_t>(target + i + 2))) {
                status.set(Status::fsInUse);
                return false;
            }
        }
        ++moves;
        // The data is copied before the old cluster is released. Moving the second cluster of 5,
        // 6, 7 to target 10 turns the list into 5, 12, 7; the FAT links are stale until the loop
        // below writes them.
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto from = chain[static_cast<std::size_t>(vcn + i)];
            const auto to = static_cast<std::uint32_t>(target + i + 2);
            std::memcpy(volume_->cluster(to), volume_->cluster(from), volume_->clusterBytes());
            volume_->setFat(from, 0);
            chain[static_cast<std::size_t>(vcn + i)] = to;
        }
        for (std::size_t i = 0; i < chain.size(); ++i)
            volume_->setFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : FatVolume::kEnd);
        // Needed when the first cluster was moved; otherwise this writes the same number again.
        fat->setFirstCluster(chain.front());
        status.set(0);
        return true;
    }
    int moves = 0;

private:
    FatVolumeRef volume_;
};

// Ties the parts together over one shared FatVolume: entries, streams and the defragmenter work on
// the same buffer, and flush() or close() is what carries it to the device.
class FatFilesystem : public Fs::FileBasedFilesystem {
public:
    FatFilesystem(FatVolumeRef volume, std::int32_t mountType) : volume_(std::move(volume)), mountType_(mountType)
    {
        volume_->readOnly = mountType != Fs::mountReadWrite;
    }
    Fs::DirectoryEntryRef getRootDirectory() override
    {
        return std::make_shared<FatEntry>(volume_, 0, u"", std::vector<std::size_t>{});
    }
    std::u16string getVolumeName() override { return u"FATTEST"; }
    void setChkdskBit(Status& status) override { status.set(Status::fsNotSupported); }
    std::ostream& diagnosticDisplay(std::ostream& out) override { return out << "FAT test filesystem\n"; }
    void promoteReadOnlyToReadWrite(Status& status) override
    {
        // Both values have to change together: flush() goes by the mount type, the entries go by
        // the flag.
        mountType_ = Fs::mountReadWrite;
        volume_->readOnly = false;
        status.set(0);
    }
    std::int32_t getMountType() override { return mountType_; }
    std::int32_t getForceType() override { return Fs::forceNone; }
    bool checkConsistency(Status& status) override
    {
        status.set(0);
        return true;
    }
    bool isCaseSensitive() override { return false; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override { return 0xFFFFFFFFll; }
    std::int64_t getTotalBytes(Status& status) override
    {
        status.set(0);
        return std::int64_t(volume_->clusterCount) * volume_->clusterBytes();
    }
    std::int64_t getFreeBytes(Status& status) override
    {
        status.set(failFreeBytes ? Status::fsDeviceError : Status::fsOk);
        return std::int64_t(volume_->freeCount()) * volume_->clusterBytes();
    }
    // Down to the data in use, up to the device's size; in sectors.
    Fs::ResizeLimits getResizeLimits() override
    {
        Fs::ResizeLimits limits;
        limits.granularity = volume_->sectorsPerCluster;
        // Counts the used clusters wherever they lie, so reaching the minimum can require moving
        // them down first. With data at sector 33, 100 used clusters of 4 sectors give 433.
        limits.minimum = volume_->dataSector
                         + std::int64_t(volume_->clusterCount - volume_->freeCount()) * volume_->sectorsPerCluster;
        limits.maximum = static_cast<std::int64_t>(volume_->volume()->getBlockDevice()->getBlockCount());
        return limits;
    }
    bool canResize(std::int64_t) override { return true; }
    // The clusters a shrink cuts off, in sectors from the first cluster.
    void getResizeExtents(std::int64_t newSize, std::vector<Fs::ResizeExtent>& extents) override
    {
        // With data at sector 33, 4 sectors per cluster and 1000 clusters, a new size of 2033
        // keeps 500 clusters and reports start 2000, length 2000. Without clusters to cut off
        // nothing is added.
        const std::int64_t kept = (newSize - volume_->dataSector) / volume_->sectorsPerCluster;
        if (kept < 0 || kept >= volume_->clusterCount)
            return;
        Fs::ResizeExtent extent;
        extent.start = kept * volume_->sectorsPerCluster;
        extent.length = (volume_->clusterCount - kept) * volume_->sectorsPerCluster;
        extents.push_back(extent);
    }
    bool resize(std::int64_t newSize) override
    {
        const std::int64_t kept = (newSize - volume_->dataSector) / volume_->sectorsPerCluster;
        // Growing beyond the present clusters is refused, and the size must fit the 16-bit sector
        // count at byte 19.
        if (kept <= 0 || kept > volume_->clusterCount || newSize > 0xFFFF)
            return false;
        // A used cluster in the part to be cut stops the shrink, so the caller has to move the
        // data out first.
        for (std::int64_t n = kept; n < volume_->clusterCount; ++n)
            if (!volume_->isFree(static_cast<std::uint32_t>(n + 2)))
                return false;
        volume_->put16(19, static_cast<std::uint32_t>(newSize));
        volume_->clusterCount = static_cast<std::uint32_t>(kept);
        ++resizes;
        return true;
    }
    std::uint64_t getClusterBaseInSectors() override { return volume_->dataSector; }
    std::uint64_t getClusterSize() override { return volume_->clusterBytes(); }
    std::uint64_t getTotalDataClusters() override { return volume_->clusterCount; }
    void reserveClusterExtent(std::int64_t, std::int64_t) override {}
    void unreserveClusterExtent(std::int64_t, std::int64_t) override {}
    const Fs::VolumeRef& getVolume() override { return volume_->volume(); }
    Fs::FilesystemFormatType getFilesystemFormat() override { return volume_->fat12 ? Fs::fsfFat12 : Fs::fsfFat16; }
    // Counts the call also on a read-only mount, where nothing is written; close() counts as one
    // too.
    void flush() override
    {
        ++flushes;
        if (mountType_ == Fs::mountReadWrite)
            volume_->store();
    }
    void close() override { flush(); }
    void doSetVolumeName(Status& status, const std::u16string&) override { status.set(Status::fsNotSupported); }

    const FatVolumeRef& volume() const { return volume_; }
    int flushes = 0;
    int resizes = 0;
    bool failFreeBytes = false;

private:
    FatVolumeRef volume_;
    std::int32_t mountType_;
};

class FatTestMountFacet : public Fs::FilesystemMountFacet {
public:
    Fs::FileBasedFilesystemRef mount(Status& status, const Fs::VolumeRef& volume, const Fs::FilesystemInfoRef&,
                                     std::int32_t mountType, std::int32_t) override
    {
        auto fat = std::make_shared<FatVolume>(volume);
        if (!fat->load()) {
            status.set(Status::fsCorruptMetaData);
            return {};
        }
        status.set(0);
        return std::make_shared<FatFilesystem>(std::move(fat), mountType);
    }
};

class FatTestDefragFacet : public Fs::FilesystemDefragFacet {
public:
    Fs::FilesystemDefragRef createDefragger(Status& status, const Fs::VolumeRef& volume) override;
};

// The mounted volumes' defragmenters reach the mounted engine volume.
inline Fs::FilesystemDefragRef FatTestDefragFacet::createDefragger(Status& status, const Fs::VolumeRef& volume)
{
    // Goes through the mounter to share the buffer of the mounted filesystem. A second FatVolume
    // on the same device would hold its own copy, and the later store() would undo the other's
    // changes. A volume mounted by another engine fails the cast and is reported as unmounted.
    auto mounted = std::dynamic_pointer_cast<FatFilesystem>(Fs::getFilesystemMounter().getMountedFilesystem(volume));
    if (!mounted) {
        status.set(Status::fsUnmounted);
        return {};
    }
    status.set(0);
    return std::make_shared<FatDefrag>(mounted->volume());
}

// FAT12 and FAT16 through the test engine.
template <class Recognise, Fs::FilesystemFormatType Format>
class FatTestTypeBuilder : public Fs::FilesystemTypeBuilder {
public:
    FatTestTypeBuilder() : FilesystemTypeBuilder(5) {}
    Fs::FilesystemType build() const override
    {
        Fs::FilesystemType type;
        type.addFormatType(Format);
        // Each facet is registered under the type id of its interface, not of its own class, so
        // the id is the same for both template instances.
        type.addFacet(new Recognise, Fs::FilesystemType::facetTypeId<Fs::FilesystemRecogniseFacet>());
        type.addFacet(new FatTestMountFacet, Fs::FilesystemType::facetTypeId<Fs::FilesystemMountFacet>());
        type.addFacet(new FatTestDefragFacet, Fs::FilesystemType::facetTypeId<Fs::FilesystemDefragFacet>());
        return type;
    }
};

// The two builders differ in recogniser and format only; the mount facet is the same, and load()
// works out the entry width by itself.
struct FatTestEngine {
    FatTestTypeBuilder<Fs::Fat12RecogniseFacet, Fs::fsfFat12> fat12;
    FatTestTypeBuilder<Fs::Fat16RecogniseFacet, Fs::fsfFat16> fat16;
};

// Runs a shell line; true when it exits with 0.
inline bool run(const std::string& line)
{
    return std::system(("PATH=/usr/sbin:/sbin:$PATH " + line + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace FilesystemTest
