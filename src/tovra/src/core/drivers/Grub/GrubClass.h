// One GRUB installation a disk operation found: where its boot sector lies,
// which partition holds its next stage and where that stage's file begins,
// so that its block lists and the boot sector's pointer follow the file to
// its new sectors. GrubClass is GRUB 2, GrubClass_1_5 legacy GRUB.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Tovra {

class ClonePoint;
class ImagePartitionRecord;

// The record carries the GPT type of a BIOS boot partition.
bool isBiosBootPartition(const ImagePartitionRecord& entry);

class GrubClass {
public:
    // bootSector (512 bytes, or null: the master boot record's) is kept as
    // the copy whose home is that absolute destination sector.
    GrubClass(ClonePoint& source, ClonePoint& destination, std::int32_t stagePartition, std::uint64_t stageSector,
              const std::uint8_t* bootSector, std::uint64_t bootSectorHome, std::int32_t homePartition);
    GrubClass(const GrubClass&) = delete;
    GrubClass& operator=(const GrubClass&) = delete;
    virtual ~GrubClass();

    // The boot sector's pointer (and a BIOS boot partition's first run) for
    // the stage's place on the destination; fromMasterBootRecord: the
    // object's sector is the master boot record.
    virtual void Fixup(ClonePoint& destination, bool fromMasterBootRecord);
    virtual bool IsGrub2() const { return true; }

    std::array<std::uint32_t, 15> stageBlocks{};
    // 0 when the core image sits at the start of a BIOS boot partition.
    std::uint64_t firstBlock = 0;
    std::optional<std::array<std::uint8_t, 512>> bootSectorCopy;
    std::uint64_t bootSectorHome = 0;
    // The destination partition record the copy was made from.
    std::int32_t homePartition = -1;
    // Negative when no partition holds the stage.
    std::int32_t stagePartition = -1;
    std::int64_t blockSize = 0;
    std::int64_t stageSectors = 0;
    // The stage's first sector on the source, as the boot sector named it.
    std::uint64_t sourceStageSector = 0;
    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;

private:
    // A moved BIOS boot partition's core image: run 1 begins after its first sector.
    void moveBiosBootCoreImage(ClonePoint& destination, std::uint64_t firstSector);
};

class GrubClass_1_5 : public GrubClass {
public:
    // Saves "Tovra::FlagImageBoot" and sets it when no partition holds stage2.
    GrubClass_1_5(ClonePoint& source, ClonePoint& destination, std::int32_t stagePartition, std::uint64_t stageSector,
                  const std::uint8_t* bootSector, std::uint64_t bootSectorHome, std::int32_t homePartition);
    // Puts the saved value back.
    ~GrubClass_1_5() override;

    bool IsGrub2() const override { return false; }

    bool savedImageBoot = false;
};

} // namespace Tovra
