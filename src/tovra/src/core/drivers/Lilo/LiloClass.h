// One LILO installation of a disk operation: its boot sector, its
// configuration and boot files found in the written ext filesystems, and
// the rewriting of its map file and boot sector for the files' new
// sectors. The version classes differ only in their layouts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tovra {

class ClonePoint;

namespace Ext {
class ExtDriverContext;
class Ext2FileSystem;
} // namespace Ext

inline constexpr std::size_t kLiloBlockPointers = 15;
using LiloBlocks = std::array<std::uint32_t, kLiloBlockPointers>;

// One bootable entry of lilo.conf, its initial RAM disk, or one file of a
// separate /boot partition.
struct LiloTarget {
    std::string path;
    std::string label;
    std::string alias;
    std::shared_ptr<LiloTarget> initrd;
    // The file's block pointers (a short symbolic link's text); none when
    // the file was not found.
    std::optional<LiloBlocks> blocks;
    std::uint32_t size = 0;
    // An "other" entry, or a symbolic link among the boot files.
    bool other = false;
};

class LiloClass {
public:
    static constexpr std::size_t kDescriptorBytes = 3 * 512;
    static constexpr std::size_t kWorkBufferBytes = 32 * 1024 + 1;

    // mapPartition: 1-based number of the source partition that holds the
    // map; bootSector: the partition boot sector that carried LILO (null:
    // the master boot record).
    LiloClass(ClonePoint& source, ClonePoint& destination, int mapPartition, const std::uint8_t* bootSector);
    virtual ~LiloClass();
    LiloClass(const LiloClass&) = delete;
    LiloClass& operator=(const LiloClass&) = delete;

    // The boot sector patched with the new addresses and written back.
    virtual void Fixup() = 0;
    // The checksum of the three descriptor sectors.
    virtual void ChecksumMapFile(std::uint8_t* descriptors) = 0;
    virtual std::size_t DescriptorSize() const = 0;
    // Byte offsets in the descriptor sectors of a descriptor slot's fields.
    virtual std::size_t DescriptorLabel(std::size_t slot) const = 0;
    virtual std::size_t DescriptorInitrd(std::size_t slot) const = 0;
    virtual std::size_t DescriptorStart(std::size_t slot) const = 0;
    // The second stage, message and list places in the map.
    virtual void LocateMapSections() = 0;

    // After the ext partition index (0-based) was written into filesystem.
    void GetLiloData(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, int partitionIndex);

    // lilo.conf and the boot files (configuration).
    void ProcessLiloConf(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem);
    void ParseLiloData(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, std::string_view text,
                       bool secondPass);
    // A file of the partition being written by path: its block pointers
    // and size; false when absent.
    using FileLookup = std::function<bool(const std::string& path, LiloBlocks& blocks, std::uint32_t& size)>;
    // Both passes over the text: the global keywords, then the entries.
    void parseConfiguration(std::string_view text, const FileLookup& lookup);
    // The same over a pass run twice (second pass false, then true).
    void parseConfiguration(const std::function<void(bool secondPass)>& pass);
    void parseLines(std::string_view text, bool secondPass, const FileLookup& lookup);
    static void ParseValue(std::string& field, std::string_view line);
    void ListFiles(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, std::uint32_t directory);
    void SetDefaultNames();
    bool FetchFileBlocks(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, const std::string& path,
                         LiloBlocks& blocks, std::uint32_t& size, bool inThisPartition);
    std::uint32_t BootFileInThisPartition(Ext::ExtDriverContext& copier, const std::string& path);
    std::shared_ptr<LiloTarget> FindTarget(const std::string& name, int depth = 0) const;
    std::shared_ptr<LiloTarget> LookupLabel(const std::string& label) const;

    // The map (map rewriting).
    void ProcessMapFile(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, bool inThisPartition);
    // The map, boot file and message located (their blocks and sizes):
    // the map's sections, descriptors, lists, message and second stage.
    void rewriteMap(bool bootFileFound);
    void PatchMapFile();
    void ProcessTarget(std::uint8_t* descriptors, std::size_t label, std::size_t initrd, std::size_t start,
                       std::uint64_t& cursor);
    std::uint64_t FindListSector(std::uint64_t& cursor);
    void PatchTargetRef(std::uint64_t& cursor, std::uint8_t* address, const std::shared_ptr<LiloTarget>& target,
                        bool isInitrd);
    std::size_t ListSectorCount(std::uint64_t& cursor, std::vector<std::uint64_t>& sectors);
    // The list of listBytes bytes (its first sector at p) rewritten from
    // startByte for the file's sectors from firstFileSector on.
    void PatchLiloFile(std::uint8_t* list, std::size_t listBytes, std::uint64_t p, std::size_t startByte,
                       const LiloBlocks& blocks, std::uint64_t firstFileSector);
    void ProcessOtherTarget(const LiloTarget& target, std::uint64_t p);
    std::uint64_t hda2lba(const std::string& path) const;
    std::uint64_t FindSectorWithText(std::uint64_t from, std::string_view text, bool next);

    // Map sector j by the map's block pointers, and in the contiguous layout.
    std::uint64_t mapSector(std::uint64_t j) const;
    std::uint64_t mapSectorContiguous(std::uint64_t j) const;
    std::uint64_t bootFileSector(std::uint64_t j) const;
    std::uint64_t bootFileSectorContiguous(std::uint64_t j) const;
    // The map sector holding byte map size - 1.
    std::uint64_t lastMapSector() const;
    std::uint64_t mapSectorCount() const { return (mapSize + 511) / 512; }
    // The absolute sector of a map position that counts the indirect block.
    std::uint64_t mapPosition(std::uint64_t position) const;

    // Sector transfers on the destination disk (through sectorAccess when
    // set); false when they fail.
    bool readSectors(std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer) const;
    bool writeSectors(std::uint64_t sector, std::uint64_t count, const std::uint8_t* buffer) const;

    // The LILO header of the boot sector the fix-up patches (the copy, else
    // the destination's master boot record); null without a signature or
    // before the map is known.
    std::uint8_t* fixupHeader();
    // The patched sector written to its home, or the master boot record
    // marked for writing at the end of the operation.
    void writeFixedSector();

    // Fields.
    LiloBlocks bootFileBlocks{};
    LiloBlocks mapBlocks{};
    LiloBlocks messageBlocks{};
    std::string installPath;
    std::string messagePath;
    std::string mapPath;
    std::vector<std::shared_ptr<LiloTarget>> entries;
    std::vector<std::shared_ptr<LiloTarget>> bootFiles;
    std::optional<std::array<std::uint8_t, 512>> bootSectorCopy;
    std::uint64_t bootSectorHome = 0;
    int mapPartition = 0;
    std::uint64_t mapPartitionStart = 0;
    int entryCount = 0;
    int defaultEntry = 0;
    int bootFileCount = 0;
    std::int64_t blockSize = 0;
    std::int64_t k = 0;
    bool gathered = false;
    std::uint64_t secondStageSector = 0;
    std::int64_t secondStageIndex = 0;
    std::int64_t messageOffset = 0;
    std::int64_t messageIndex = 0;
    std::int64_t listCursorStart = 0;
    std::uint32_t mapSize = 0;
    std::uint32_t messageSize = 0;
    std::uint32_t bootFileSize = 0;
    bool messageFound = false;
    ClonePoint* sourcePoint = nullptr;
    ClonePoint* destinationPoint = nullptr;
    std::vector<std::uint8_t> workBuffer;
    // The absolute first sector of the destination partition last written.
    std::uint64_t writtenPartitionStart = 0;
    // Stands in for the destination disk (write false: a read into buffer).
    std::function<bool(bool write, std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer)> sectorAccess;

protected:
    // The common part of the 22.3 and later layouts.
    void locateLaterSections(bool messageSearchAlways, std::string_view secondStageText);
    // The last map sector's list from startByte, from file sector first,
    // with its CRC; messageAddress (0: none) gets the message offset's sector.
    void patchLastMapSector(std::size_t startByte, std::uint64_t firstFileSector, std::size_t messageAddress);
    // Writes value into the address at offset of the sector.
    void putAddress(std::uint8_t* sector, std::size_t offset, std::uint64_t value) const;
    std::uint64_t oldAddress(const std::uint8_t* sector, std::size_t offset) const;

    // The remembered "default" label of the first pass.
    std::string defaultLabel_;
    int sectionCount_ = 0;
};

class LiloClass_Pre_22 : public LiloClass {
public:
    LiloClass_Pre_22(ClonePoint& source, ClonePoint& destination, int mapPartition, const std::uint8_t* bootSector);
    void Fixup() override;
    void ChecksumMapFile(std::uint8_t* descriptors) override;
    std::size_t DescriptorSize() const override { return 52; }
    std::size_t DescriptorLabel(std::size_t slot) const override { return slot * 52 + 2; }
    std::size_t DescriptorInitrd(std::size_t slot) const override { return slot * 52 + 38; }
    std::size_t DescriptorStart(std::size_t slot) const override { return slot * 52 + 43; }
    void LocateMapSections() override;
};

class LiloClass_22_0 : public LiloClass {
public:
    LiloClass_22_0(ClonePoint& source, ClonePoint& destination, int mapPartition, const std::uint8_t* bootSector);
    void Fixup() override;
    void ChecksumMapFile(std::uint8_t* descriptors) override;
    std::size_t DescriptorSize() const override { return 56; }
    std::size_t DescriptorLabel(std::size_t slot) const override { return slot * 56; }
    std::size_t DescriptorInitrd(std::size_t slot) const override { return slot * 56 + 40; }
    std::size_t DescriptorStart(std::size_t slot) const override { return slot * 56 + 45; }
    void LocateMapSections() override;
};

class LiloClass_22_3 : public LiloClass {
public:
    using LiloClass::LiloClass;
    void Fixup() override;
    void ChecksumMapFile(std::uint8_t* descriptors) override;
    std::size_t DescriptorSize() const override { return 54; }
    std::size_t DescriptorLabel(std::size_t slot) const override { return slot * 54; }
    std::size_t DescriptorInitrd(std::size_t slot) const override { return slot * 54 + 40; }
    std::size_t DescriptorStart(std::size_t slot) const override { return slot * 54 + 45; }
    void LocateMapSections() override;
};

class LiloClass_22_5 : public LiloClass_22_3 {
public:
    using LiloClass_22_3::LiloClass_22_3;
    void Fixup() override;
    void LocateMapSections() override;
};

class LiloClass_22_5_x : public LiloClass_22_5 {
public:
    using LiloClass_22_5::LiloClass_22_5;
    void Fixup() override;
    void LocateMapSections() override;
};

// The absolute first sector of the destination's partition index (its
// device's when it has one, else the record's); 0 for none.
std::uint64_t destinationPartitionStart(ClonePoint& destination, std::size_t index);

// The offset of the LILO header in a 512-byte sector ("LILO" at bytes 2-5,
// or at 6-9 for a header 4 bytes further on); -1 without one.
int FindLiloHeader(const std::uint8_t* sector);

} // namespace Tovra
