// Peer disks come only from the master device of a live peer session.
#include "tovra/src/core/network/PeerDisks/PeerDisks.h"

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Support/MemoryPeerChannel.h"
#include "tovra/src/core/network/PeerDisks/DiskDriveRemote.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/operations/PeerSlave/PeerDevices.h"
#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include "EngineErrorFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace Tovra {
namespace {

using PeerDisksTest = Testing::EngineErrorFixture;

TEST_F(PeerDisksTest, OnlyAConnectedPeerMasterBringsPeerDisks)
{
    registerPeerDevices();
    EXPECT_FALSE(addRemoteDisks(nullptr));
    std::unique_ptr<deviceCommand> pipe(deviceCommand::makeDevice(1, "@PIPE1", nullptr, nullptr));
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(addRemoteDisks(pipe.get()));
    // Master devices of every master type, but no session: nothing added.
    const struct {
        int type;
        bool channel;
    } cases[] = {{11, true}, {13, false}, {15, false}, {16, true}};
    for (const auto& c : cases) {
        std::unique_ptr<deviceCommand> master(deviceCommand::makeDevice(c.type, "", nullptr, nullptr));
        ASSERT_NE(master, nullptr) << c.type;
        EXPECT_EQ(master->getDeviceType(), kDeviceRemoteMaster);
        EXPECT_EQ(master->getRemoteComm() != nullptr, c.channel) << c.type;
        EXPECT_FALSE(addRemoteDisks(master.get())) << c.type;
    }
    for (int type : {10, 12, 14}) {
        std::unique_ptr<deviceCommand> slave(deviceCommand::makeDevice(type, "", nullptr, nullptr));
        ASSERT_NE(slave, nullptr) << type;
        EXPECT_EQ(slave->getDeviceType(), kDeviceRemoteSlave);
        EXPECT_EQ(slave->getRemoteComm() != nullptr, type == 10) << type;
    }
    resetMcastClient();
}

// A peer disk's sectors are the slave's: their size comes with its record
// (a record without one is of 512-byte sectors), and the sector requests
// count in them.
TEST_F(PeerDisksTest, APeerDiskHasTheSectorSizeOfTheSlavesDisk)
{
    const struct {
        std::uint32_t sent;
        std::uint32_t taken;
    } cases[] = {{0, 512}, {512, 512}, {4096, 4096}, {2048, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        Fuzz::MemoryPeerChannel channel;
        auto master = std::make_shared<remoteMasterDeviceCommand>();
        master->setRemoteComm(&channel);
        DiskDriveRemote drive(Corvane::CorvaneMgr::getStaticHandle(), 100, 0, master);
        std::string geometry(DriveGeometryRecord::kSize, '\0');
        geometry[DriveGeometryRecord::kCurrentEntry] = 1;
        geometry[DriveGeometryRecord::kEntries + DriveGeometryRecord::kEntrySize + 1] = 1; // 256 sectors
        Core::storeLittleEndian32(reinterpret_cast<std::uint8_t*>(&geometry[DriveGeometryRecord::kBytesPerSector]),
                                  c.sent);
        channel.queueMessage(PeerCommand::kGetGeometryAndDiskType, 1, geometry);
        DriveGeometryRecord record;
        ASSERT_TRUE(drive.loadGeometry(record));
        EXPECT_EQ(drive.getTotalSectors(), 256);
        EXPECT_EQ(drive.getBytesPerSector(), c.taken);
        EXPECT_EQ(drive.getBytesPerBlock(), c.taken);

        std::string bytes(2 * c.taken, '\0');
        channel.queueMessage(PeerCommand::kReadSectors, 0, std::string(2 * c.taken, 'r'));
        EXPECT_TRUE(drive.readDevice(3, 2, bytes.data(), true));
        EXPECT_EQ(bytes, std::string(2 * c.taken, 'r'));
        EXPECT_TRUE(drive.writeDevice(5, 2, bytes.data(), true, false, false));
        const auto sent = Fuzz::splitMessages(channel.sent());
        ASSERT_EQ(sent.size(), 3u);
        for (const std::size_t i : {1, 2}) {
            EXPECT_EQ(sent[i].value, 2 * c.taken);
            const PeerCommand::SectorRequest request =
                PeerCommand::loadSectorRequest(reinterpret_cast<const std::uint8_t*>(sent[i].payload.data()));
            EXPECT_EQ(request.count, 2u);
            EXPECT_EQ(request.first, i == 1 ? 3u : 5u);
        }
        EXPECT_EQ(sent[2].payload.size(), PeerCommand::kSectorRequest + 2 * c.taken);
        master->setRemoteComm(nullptr);
    }
}

// The whole peer disk under its volumes.
class WholeDisk : public Disk::BlockDevice {
public:
    WholeDisk() : Disk::BlockDevice(Corvane::CorvaneMgr::getStaticHandle()) {}
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return 100000; }
    void handleIoRequest(Disk::IoRequest&) override {}
};

DriveInfo volumeRecord(const char* path, std::int64_t start, std::int64_t size)
{
    DriveInfo info{};
    std::strcpy(info.path, path);
    info.type = 8;
    info.start = start;
    info.size = size;
    return info;
}

// A volume of the peer's disk whose start and size are those of one of the
// peer's volume records of that disk is named after the record; the others
// keep their names.
TEST_F(PeerDisksTest, PeerVolumesTakeTheNamesOfThePeersRecords)
{
    auto disk = std::make_shared<WholeDisk>();
    auto volume = [&](std::uint64_t start, std::uint64_t count) {
        auto made =
            std::make_shared<Disk::BlockDeviceSingleExtent>(Corvane::CorvaneMgr::getStaticHandle(), disk, start, count);
        made->setName(u"own");
        return made;
    };
    // The peer's second disk (home 1) with four volumes, two alike.
    const Disk::BlockDeviceRefList volumes = {volume(2048, 1000), volume(2048, 1000), volume(4000, 600),
                                              volume(9000, 50)};
    const std::vector<DriveInfo> records = {
        volumeRecord("2:1:", 2048, 1000),        // the first of the two alike
        volumeRecord("2:2:", 4000, 500),         // a size that is not the volume's
        volumeRecord("1:3:", 9000, 50),          // the peer's first disk
        volumeRecord("C:", 9000, 50),            // no disk number
        volumeRecord("12:1:", 9000, 50),         // disk 12, not 2
        volumeRecord("2:4:\xE9t\xE9", 9000, 50), // beyond ASCII
    };
    nameRemoteVolumes(records, 1, volumes);
    EXPECT_EQ(volumes[0]->getName(), u"REM_2:1:");
    EXPECT_EQ(volumes[1]->getName(), u"own");
    EXPECT_EQ(volumes[2]->getName(), u"own");
    EXPECT_EQ(volumes[3]->getName(), u"REM_2:4:\uFFFDt\uFFFD");
}

} // namespace
} // namespace Tovra
