/*
 * Checks how the virtual boot partition is found, moved and protected, on an image that holds a
 * real FAT16 volume. The shared state is the process-wide virtualPartitionRecord(): a found flag,
 * a slot index and a copy of the 16-byte MBR slot. SetUp fills it from the image, the code under
 * test reads and rewrites it, and TearDown empties it again; osBootDiskNumber says which disk it
 * belongs to. Later fixtures run the same disk as Windows PE, where the start-up scan fills the
 * record, and one test takes it from a peer instead.
 */
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "MachineDiskFixture.h"
#include "Support/MemoryPeerChannel.h"
#include "tovra/src/core/network/PeerDisks/DiskDriveRemote.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Start and length must agree with the sfdisk script and the volume made in prepareImage: 8192
// sectors are the 4096 KiB given to mkfs.fat.
constexpr std::uint32_t kVpStart = 2048;
constexpr std::uint32_t kVpCount = 8192;

// A 64 MiB boot disk: the virtual boot partition, a FAT16 volume with a file
// on it, in slot 0 and a Linux partition in slot 1.
class VirtualBootPartition : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        // The second partition ends at sector 32767, so the disk is free from 32768 on, and the
        // moves to 40960 and beyond disturb nothing.
        runTool("printf 'label: dos\\n2048,8192,6\\n16384,16384,83\\n' | sfdisk '" + image_.string() + "'");
        const fs::path volume = folder_ / "vp.img";
        // One sector per cluster gives 4 MiB enough clusters for FAT16; with two there would be
        // fewer than the 4085 it needs.
        runTool("mkfs.fat -F 16 -s 1 -n -ZOVEREZOR- -C '" + volume.string() + "' 4096");
        std::ofstream(folder_ / "hello.txt") << "kept across the move\n";
        runTool("mcopy -i '" + volume.string() + "' '" + (folder_ / "hello.txt").string() + "' ::HELLO.TXT");
        // conv=notrunc keeps the rest of the image, which dd would otherwise cut off behind the
        // volume.
        runTool("dd if='" + volume.string() + "' of='" + image_.string() +
                "' bs=512 seek=2048 conv=notrunc status=none");
    }

    void SetUp() override
    {
        // The base set-up comes first because it creates the image and the disk that DiskRead
        // needs below.
        MachineDiskFixture::SetUp();
        osBootDiskNumber = 0;
        std::uint8_t mbr[512];
        ASSERT_EQ(DiskRead(0, 0, 1, mbr, 1), 0);
        VirtualPartitionRecord& record = virtualPartitionRecord();
        record.found = 1;
        record.slotIndex = 0;
        // Offset 446 is slot 0, in step with the slot index set above; another slot needs both
        // changed.
        std::memcpy(record.mbrSlot.data(), mbr + 446, 16);
        ASSERT_EQ(record.start(), kVpStart);
    }

    void TearDown() override
    {
        // The record, the boot disk number and the batch flag are global and would leak into the
        // next test.
        virtualPartitionRecord() = VirtualPartitionRecord{};
        osBootDiskNumber = -1;
        legacyRunFlags().batch = false;
        MachineDiskFixture::TearDown();
    }

    // The file and the FAT volume as the tools read them at sector start.
    std::string fileAt(std::uint32_t start)
    {
        // The tools take the offset behind @@ in bytes, so the start is widened to 64 bits before
        // it is multiplied by 512.
        return runTool("mtype -i '" + image_.string() + "@@" + std::to_string(std::uint64_t{start} * 512) +
                       "' ::HELLO.TXT");
    }

    int fsckAt(std::uint32_t start)
    {
        // The volume is cut out into a file of its own, since fsck.fat expects the boot sector at
        // offset 0. With -n it changes nothing, and an exit code of 0 means it found no errors.
        const fs::path copy = folder_ / "check.img";
        runTool("dd if='" + image_.string() + "' of='" + copy.string() + "' bs=512 skip=" + std::to_string(start) +
                " count=" + std::to_string(kVpCount) + " status=none");
        int code = -1;
        runTool("fsck.fat -n '" + copy.string() + "'", &code);
        return code;
    }

    std::uint32_t bootSectorField(std::uint32_t start, std::size_t offset)
    {
        std::uint8_t sector[512];
        EXPECT_EQ(DiskRead(0, start, 1, sector, 1), 0);
        std::uint32_t v = 0;
        std::memcpy(&v, sector + offset, 4);
        return v;
    }

};

TEST_F(VirtualBootPartition, MovesKeepTheVolumeAndRewriteItsSlot)
{
    // Each move starts where the last one ended: 2048 to 40960, then to 41060, 100 sectors up,
    // then to 40910, 150 sectors down. The last two overlap in opposite directions, so a copy that
    // overwrote sectors it had yet to read would damage the file or the FAT.
    const struct {
        const char* name;
        std::uint32_t to;
    } cases[] = {{"apart", 40960}, {"overlapping, forwards", 40960 + 100}, {"overlapping, backwards", 40960 - 50}};
    std::uint32_t at = kVpStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(MoveVirtualPartition(*source_, *destination_, virtualPartitionRecord(), c.to));
        at = c.to;
        EXPECT_EQ(fileAt(at), "kept across the move\n");
        EXPECT_EQ(fsckAt(at), 0);
        // The boot sector stores the volume's own start at offset 28. mkfs.fat worked on a
        // separate file, so the right value can come from the move alone.
        EXPECT_EQ(bootSectorField(at, 28), at) << "hidden sectors";
        std::uint8_t sector[512];
        ASSERT_EQ(DiskRead(0, at, 1, sector, 1), 0);
        // Bytes 43 to 53 of a FAT16 boot sector hold the label, which has to survive the rewrite.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(sector) + 43, 11), "-ZOVEREZOR-");
        const std::string dump = runTool("sfdisk -d '" + image_.string() + "'");
        // sfdisk pads the start to 12 columns, so 40960 is preceded by seven blanks.
        EXPECT_NE(dump.find("start=" + std::string(12 - std::to_string(at).size(), ' ') + std::to_string(at) +
                            ", size=        8192, type=6"),
                  std::string::npos)
            << dump;
        // The record must follow the move, as the next one reads its source from it.
        EXPECT_EQ(virtualPartitionRecord().start(), at);
    }
    int code = 0;
    runTool("sfdisk --verify '" + image_.string() + "'", &code);
    EXPECT_EQ(code, 0);
}

TEST_F(VirtualBootPartition, TheSlotIdFollowsTheCylinderLimit)
{
    ImageDriveRecord& to = destination_->getDriveRecord();
    // The limit is 1024 cylinders. With 255 heads and 63 sectors that is 16450560 sectors, the
    // target lies below it, and 0x0E turns into 0x06 while 0x01 stays. With 2 heads and 4 sectors
    // it is 8192 sectors, the target lies beyond, and both ids become 0x0E.
    const struct {
        std::uint8_t heads;
        std::uint8_t id;
        std::uint8_t expected;
    } cases[] = {{255, 0x06, 0x06}, {255, 0x01, 0x01}, {255, 0x0E, 0x06}, {2, 0x06, 0x0E}, {2, 0x01, 0x0E}};
    for (const auto& c : cases) {
        to.heads = c.heads;
        to.sectorsPerTrack = c.heads == 2 ? 4 : 63;
        VirtualPartitionRecord& record = virtualPartitionRecord();
        record.mbrSlot[4] = c.id;
        // Switching between two places makes each call a real move. They are exactly 8192 sectors
        // apart, so the volume never overlaps itself.
        const std::uint32_t target = record.start() == 40960 ? 49152 : 40960;
        MoveVirtualPartition(*source_, *destination_, record, target);
        EXPECT_EQ(record.mbrSlot[4], c.expected) << int(c.heads) << " heads, id " << int(c.id);
    }
}

TEST_F(VirtualBootPartition, NoMoveWithoutTheQuestionOrTheSwitch)
{
    const std::string before = contentOf(image_);
    // A batch run may not ask and the other run has nobody to answer. Both must end in the same
    // error before a sector is written.
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "no interface to answer");
        legacyRunFlags().batch = batch;
        std::string message;
        try {
            relocateVirtualPartition(*source_, *destination_, -1, 40960);
        } catch (const GError& error) {
            message = error.getText();
        }
        EXPECT_EQ(message, "Tovra can't continue the operation without relocating the Virtual Partition.");
        EXPECT_EQ(contentOf(image_), before);
    }
    // The same place, or another disk than the boot disk: nothing to ask.
    EXPECT_TRUE(relocateVirtualPartition(*source_, *destination_, -1, kVpStart));
    // The record describes the boot disk, so with another number there the move to 40960 is no
    // longer needed and the call succeeds without writing.
    osBootDiskNumber = 1;
    EXPECT_TRUE(relocateVirtualPartition(*source_, *destination_, -1, 40960));
    EXPECT_EQ(contentOf(image_), before);

    // Allowed: an overlapping move goes through a place of its own first.
    osBootDiskNumber = 0;
    // The switch stands in for the answer; batch is off by now and there is still nobody to ask.
    // The target 3048 lies inside the old place and ends at 11239, short of the second partition
    // at 16384.
    restoreFixupOptions().relocateVirtualPartition = true;
    EXPECT_TRUE(relocateVirtualPartition(*source_, *destination_, -1, kVpStart + 1000));
    EXPECT_EQ(fileAt(kVpStart + 1000), "kept across the move\n");
    EXPECT_EQ(fsckAt(kVpStart + 1000), 0);
}

TEST_F(VirtualBootPartition, DestinationPartitionsMustNotStartOnIt)
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    settings.setBool("Tovra::RunFromConsole", true);
    // The check applies to a restore from an image file onto the boot disk, so both conditions are
    // set up here.
    source_->setTransferOption(OPTION_FILE_TO_DISK);
    ImageDriveRecord& to = destination_->getDriveRecord();
    const struct {
        std::int64_t first;
        std::int64_t count;
        bool refused;
    } cases[] = {
        {kVpStart + kVpCount, 4096, false}, // after it
        {63, kVpStart - 63, false},         // ends before it
        {63, kVpStart, true},               // ends on its first sector
        {kVpStart + 100, 100, true},        // inside it
    };
    for (const auto& c : cases) {
        ImagePartitionRecord entry;
        entry.firstSector = c.first;
        entry.sectorCount = c.count;
        to.partitions = {entry};
        std::string message;
        try {
            // A refusal comes as an error, not as a return value; the call returns false when it
            // accepts the layout.
            EXPECT_FALSE(checkVirtualPartitionData(*source_, *destination_, false));
        } catch (const GError& error) {
            message = error.getText();
        }
        EXPECT_EQ(!message.empty(), c.refused) << c.first << "+" << c.count << ": " << message;
    }
    // Not a restore onto the boot disk: nothing is checked.
    osBootDiskNumber = 1;
    // The record still holds the entry inside the partition that was refused last, so this passes
    // because of the disk number and not because the layout is harmless.
    EXPECT_FALSE(checkVirtualPartitionData(*source_, *destination_, false));
}

TEST_F(VirtualBootPartition, RecordLayoutAndBootPartitionNames)
{
    const VirtualPartitionRecord& record = virtualPartitionRecord();
    // The start field is at byte 8 of an MBR slot and lands at byte 13, so the slot fills bytes 5
    // to 20, the end of the 21. With 2048 = 0x0800 byte 13 is 0 and byte 14 is 8. The peer link
    // carries the same 21 bytes.
    const std::array<std::uint8_t, 21> bytes = record.serialise();
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[13], kVpStart & 0xFF);
    EXPECT_EQ(bytes[14], kVpStart >> 8);
    EXPECT_EQ(VirtualPartitionRecord::deserialise(bytes.data()).start(), kVpStart);

    // Entry names as the layout code reads them.
    const struct {
        const char* name;
        bool restore;
        bool headerFlag;
        bool boot;
    } cases[] = {{"-VIRIRIZUZ-", false, false, true}, {"-VIRIRIZUZ-X", false, false, true},
                 {"-VIRIRIZUZ", false, false, false}, {"-VIRIRIZUZ", true, true, true},
                 {"-VIRIRIZUZ-", true, false, false}, {"DATA", false, false, false}};
    // Without a restore the name decides: it must begin with all eleven characters, so a further X
    // is accepted and a missing last dash is not. In the restore cases the flag from the image
    // header decides, against the name both times.
    for (const auto& c : cases) {
        ImagePartitionRecord entry;
        const std::string name = c.name;
        entry.extraProperties.set(
            Utilities::Property(Filesystem::PID_VOLUME_NAME, std::u16string(name.begin(), name.end())));
        source_->setTransferOption(c.restore ? OPTION_FILE_TO_DISK : OPTION_DISK_TO_DISK);
        imageHoldsBootPartition() = c.headerFlag;
        EXPECT_EQ(prt_is_VIRIRIZUZ(*source_, *destination_, source_->getDriveRecord(), 0, entry, false), c.boot)
            << c.name;
    }
    // The flag is global, so it is put back before the checks below.
    imageHoldsBootPartition() = false;
    ImagePartitionRecord entry;
    entry.extraProperties.set(Utilities::Property(Filesystem::PID_VOLUME_NAME, std::u16string(u"-ZOVEREZOR-")));
    EXPECT_TRUE(prt_is_VIRTUALVIRIRIZUZ(*source_, *destination_, destination_->getDriveRecord(), 1, entry, false));

    // A loaded entry carries the label the filesystem manager reads.
    GetAllPartInfo(*source_, *destination_, destination_->getDriveRecord(), 1, false, false);
    ImageDriveRecord& to = destination_->getDriveRecord();
    // Stops the test before the two entries are indexed.
    ASSERT_EQ(to.partitions.size(), 2u);
    EXPECT_TRUE(prt_is_VIRTUALVIRIRIZUZ(*source_, *destination_, to, 1, to.partitions[0], false));
    EXPECT_FALSE(prt_is_VIRTUALVIRIRIZUZ(*source_, *destination_, to, 1, to.partitions[1], false));

    // The boot disk's first slot is no boot partition without its label.
    MbrSlot slot;
    // The two calls differ in how they report a missing partition: the first returns false, the
    // second raises an error.
    EXPECT_FALSE(getVirirIzuzPe(slot));
    EXPECT_THROW(get_VIRIRIZUZ_pe(slot), GError);
}

// The same disk on Windows PE, where the start-up scan looks for it.
class VirtualBootPartitionOnPe : public VirtualBootPartition {
protected:
    // Set in the constructor so that the value is there when the base set-up describes the
    // machine.
    VirtualBootPartitionOnPe() { machineExtra_ = "pe yes\n"; }
};

TEST_F(VirtualBootPartitionOnPe, TheStartUpScanFindsItByItsLabel)
{
    // Throws away what SetUp stored; otherwise the test would pass without the scan finding
    // anything.
    virtualPartitionRecord() = VirtualPartitionRecord{};
    restoreFixupOptions().virirIzuzPresent = true;
    GetVirtualpartitionInfo();
    const VirtualPartitionRecord& record = virtualPartitionRecord();
    ASSERT_EQ(record.found, 1);
    EXPECT_EQ(record.slotIndex, 0);
    EXPECT_EQ(record.start(), kVpStart);
    EXPECT_EQ(record.count(), kVpCount);
    EXPECT_FALSE(restoreFixupOptions().virirIzuzPresent) << "the keep flag gives way";
    EXPECT_TRUE(restoreFixupOptions().relocateVirtualPartition);

    // On Windows PE the partition stays where it is.
    std::int64_t start = -1;
    std::int64_t count = -1;
    VirtualPartitionRecord copy;
    // The values of -1 show that the call fills in both numbers: here the present place, not a new
    // one behind the other partitions.
    EXPECT_TRUE(detectVirtualPartitionAndDetermineSafeLocation(*source_, *destination_, 0, start, count, copy));
    EXPECT_EQ(start, kVpStart);
    EXPECT_EQ(count, kVpCount);
}

// The destination is a disk of the peer: its record comes over the peer
// link (command 47), and the peer's boot disk is the one whose first sector
// holds that record's slot.
TEST_F(VirtualBootPartitionOnPe, APeersDiskHasThePeersRecord)
{
    // The peer's disk 0 is known on this side as slot 100, which sends calls for that drive over
    // the link instead of to the local disk.
    constexpr int kPeerSlot = 100;
    // Replies are queued before the call that reads them and are taken in that order, while the
    // requests collect in sent().
    Fuzz::MemoryPeerChannel channel;
    auto master = std::make_shared<remoteMasterDeviceCommand>();
    master->setRemoteComm(&channel);
    setPeerMasterDevice(master);
    auto drive = std::make_shared<DiskDriveRemote>(Corvane::CorvaneMgr::getStaticHandle(), kPeerSlot, 0, master);
    ASSERT_TRUE(addPeerDisk(kPeerSlot, 0, drive));
    std::string geometry(DriveGeometryRecord::kSize, '\0');
    // The rest of the record stays zero. The sector count is little-endian, so a 1 in its third
    // byte alone makes 0x10000 = 65536.
    geometry[0] = 1;
    geometry[DriveGeometryRecord::kEntries] = 0; // 65536 sectors
    geometry[DriveGeometryRecord::kEntries + 2] = 1;
    channel.queueMessage(PeerCommand::kGetGeometryAndDiskType, 1, geometry);
    ASSERT_TRUE(drive->loadGeometry(getTovraDiskGeometry(kPeerSlot)));
    destination_->getDriveRecord().drive = kPeerSlot;

    // The peer's partition: slot 2, sectors 40960 to 49151.
    VirtualPartitionRecord peer;
    peer.found = 1;
    peer.slotIndex = 2;
    // Bytes 8 to 11 are 0xA000 = 40960 and bytes 12 to 15 are 0x2000 = 8192, both little-endian;
    // byte 4 is the FAT16 id.
    const std::uint8_t slot[16] = {0, 1, 1, 0, 6, 2, 2, 0, 0x00, 0xA0, 0, 0, 0x00, 0x20, 0, 0};
    std::memcpy(peer.mbrSlot.data(), slot, 16);
    const std::array<std::uint8_t, 21> record = peer.serialise();
    std::string mbr(512, '\0');
    // 32 bytes past the first slot is slot 2, the index in the peer's record. The slots must match
    // in both place and content for the disk to count as the boot disk.
    std::memcpy(mbr.data() + 446 + 32, slot, 16);
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    std::string otherMbr = mbr;
    // Moves the start to 0xA100 = 41216. One differing byte in the slot is enough to make this
    // another disk.
    otherMbr[446 + 32 + 9] = '\xA1';

    const struct {
        const char* name;
        bool peerHasOne;
        const std::string& sector;
        bool found;
    } cases[] = {
        {"the peer's boot disk", true, mbr, true},
        {"another disk of the peer", true, otherMbr, false},
        {"a peer without one", false, mbr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = channel.sent().size();
        if (c.peerHasOne) {
            // The record is asked for first and sector 0 second, so the replies are queued in that
            // order.
            channel.queueMessage(PeerCommand::kGetVirtualPartitionInfo, 1,
                                 std::string(reinterpret_cast<const char*>(record.data()), record.size()));
            channel.queueMessage(PeerCommand::kReadSectors, 0, c.sector);
        } else {
            // A peer without a record ends the exchange here. No sector reply is queued, because
            // none may be asked for.
            channel.queueMessage(PeerCommand::kGetVirtualPartitionInfo, 0);
        }
        std::int64_t start = -1;
        std::int64_t count = -1;
        VirtualPartitionRecord copy;
        EXPECT_EQ(detectVirtualPartitionAndDetermineSafeLocation(*source_, *destination_, 0, start, count, copy),
                  c.found);
        // A reply left over would mean a skipped request and would be read by the next case as its
        // own.
        EXPECT_EQ(channel.unread(), 0u);
        // The channel keeps the requests of earlier cases too, so just the part sent since this
        // case began is split.
        const auto asked =
            Fuzz::splitMessages({channel.sent().begin() + static_cast<std::ptrdiff_t>(before), channel.sent().end()});
        ASSERT_EQ(asked.size(), c.peerHasOne ? 2u : 1u);
        EXPECT_EQ(asked[0].command, PeerCommand::kGetVirtualPartitionInfo);
        if (c.peerHasOne) {
            EXPECT_EQ(asked[1].command, PeerCommand::kReadSectors) << "sector 0 of the peer's disk 0";
        }
        if (c.found) {
            EXPECT_EQ(start, 40960);
            EXPECT_EQ(count, 8192);
            // The caller gets the peer's record in its own copy; the global one is checked after
            // the loop.
            EXPECT_EQ(copy.serialise(), record);
        }
    }
    // This machine's own record stays as it was.
    EXPECT_EQ(virtualPartitionRecord().start(), kVpStart);

    // The peer disk and the master are global and the master points to the local channel. They are
    // detached in turn so that no later test reaches a channel that is gone.
    destination_->getDriveRecord().drive = 0;
    dropPeerDisk(kPeerSlot);
    setPeerMasterDevice(nullptr);
    master->setRemoteComm(nullptr);
}

// The same volume labelled as the boot partition.
class BootPartitionOnPe : public VirtualBootPartitionOnPe {
protected:
    void prepareImage() override
    {
        VirtualBootPartitionOnPe::prepareImage();
        // Renames the volume in place; the number behind @@ is its byte offset, 2048 * 512 =
        // 1048576. Everything but the label equals the disk above, so the label alone makes the
        // difference.
        runTool("mlabel -i '" + image_.string() + "@@" + std::to_string(kVpStart * 512) + "' ::-VIRIRIZUZ-");
    }
};

TEST_F(BootPartitionOnPe, TheBootPartitionIsNoVirtualOne)
{
    // The record from SetUp says found, so it is emptied to show that the scan does not take this
    // partition for a virtual one.
    virtualPartitionRecord() = VirtualPartitionRecord{};
    GetVirtualpartitionInfo();
    EXPECT_EQ(virtualPartitionRecord().found, 0);
    EXPECT_TRUE(hasVirirIzuz()) << "the first slot of the boot disk";
    MbrSlot slot;
    // Here the call that raises an error on a disk without the label returns the slot.
    get_VIRIRIZUZ_pe(slot);
    EXPECT_EQ(slot.startLba, kVpStart);
    // With the convert flag the scan clears the keep flag when it meets it.
    restoreFixupOptions().virirIzuzPresent = true;
    restoreFixupOptions().virirIzuzConvert = true;
    GetVirtualpartitionInfo();
    EXPECT_FALSE(restoreFixupOptions().virirIzuzPresent);
    // Relocation stays off, since the scan found no virtual partition to move.
    EXPECT_FALSE(restoreFixupOptions().relocateVirtualPartition);
}

} // namespace
} // namespace Tovra::Testing
