// The CD/DVD drive manager over the ASPI server's adapters.
#include "Disk/Optical/CdDriveManager.h"

#include "Core/Exception.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Scsi/AspiAdapterNtPassThrough.h"
#include "Disk/Scsi/AspiServer.h"
#include "Hal/Timer/TimerWin32.h"
#include "Platform/DiskIo.h"
#include "Platform/Machine.h"
#include "ScsiTestDoubles.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Disk = Tovra::Disk;
using Tovra::Platform::Machine;

namespace {

// Hands out exactly the adapters a test puts in the vector, in that order. The index is not
// checked, so callers must stay below getAdapterCount.
class ListedServer : public Disk::AspiServer {
public:
    std::size_t getAdapterCount() override { return adapters.size(); }
    Disk::AspiAdapterRef getAdapter(std::size_t index) override { return adapters[index]; }
    std::vector<Disk::AspiAdapterRef> adapters;
};

class CdDriveManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, which is why this is a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tovra-cd-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        manager_.addObject(settings_, false);
        manager_.addObject(new Tovra::Hal::TimerWin32(), false);
    }
    void TearDown() override
    {
        // The doubles and the machine are installed through static or free functions, not through
        // this fixture's manager, so they have to be taken back here or they would carry over into
        // later tests.
        for (const auto& [path, unit] : units_)
            Tovra::Platform::installDiskDeviceDouble(path, nullptr);
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    // One pass-through adapter per unit, on tape devices 0, 1, ...
    std::vector<Disk::AspiAdapterRef> adapters(const std::vector<std::shared_ptr<DiskTest::ScsiDiskDouble>>& units)
    {
        // The order matters: each unit gets its file, its tape number and its double first, then
        // the machine is installed, and only then are adapters made from the tape names, which
        // mean nothing before that.
        Machine machine;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const std::string path = dir_ + "/unit" + std::to_string(i);
            std::ofstream(path) << "u";
            machine.addTapeDrive(static_cast<DWORD>(i), path);
            units_[path] = units[i];
            Tovra::Platform::installDiskDeviceDouble(path, units[i]);
        }
        Machine::install(machine);
        std::vector<Disk::AspiAdapterRef> result;
        for (std::size_t i = 0; i < units.size(); ++i)
            result.push_back(Disk::AspiAdapterNtPassThrough::make("\\\\.\\Tape" + std::to_string(i)));
        return result;
    }

    // The type is the SCSI peripheral device type, where 5 is a CD/DVD unit and 0 a disk. Each
    // unit has 1024 blocks of 2048 bytes.
    static std::shared_ptr<DiskTest::ScsiDiskDouble> unit(std::uint8_t type)
    {
        auto u = std::make_shared<DiskTest::ScsiDiskDouble>(1024, 2048);
        u->deviceType = type;
        return u;
    }

    Corvane::CorvaneMgr manager_{false};
    Tovra::Utilities::ConfigurationServer* settings_ = new Tovra::Utilities::ConfigurationServer;
    std::string dir_;
    std::map<std::string, std::shared_ptr<DiskTest::ScsiDiskDouble>> units_;
};

TEST_F(CdDriveManagerTest, ListsTheCdDvdUnitsInOrderWithoutGaps)
{
    auto dead = unit(5);
    // 0x25 is the SCSI command READ CAPACITY, answered with "not ready, medium not present". Three
    // queued failures keep the unit without a capacity even if the command is repeated twice.
    for (int i = 0; i < 3; ++i)
        dead->failures.push_back({0x25, 2, 0x3A, 0});    // no capacity: no back-end
    auto* server = new ListedServer;
    // Of the four units, the disk at index 1 and the dead drive at index 2 fall out. Those at 0
    // and 3 remain and are numbered 0 and 1.
    server->adapters = adapters({unit(5), unit(0), dead, unit(5)});
    // The server is registered before the drive manager is built, since the latter takes no
    // argument and has to look the server up.
    ASSERT_TRUE(manager_.addObject(server, false));
    Disk::CdDriveManager cds;
    ASSERT_EQ(cds.getCdDriveCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const Disk::DiskDriveRef drive = cds.getCdDrive(i);
        EXPECT_EQ(drive->getUserInterfaceId(), static_cast<std::int32_t>(i));
        EXPECT_EQ(drive->getMediaType(), 2);
        EXPECT_EQ(drive->getBytesPerSector(), 2048);
        EXPECT_EQ(drive->getTotalSectors(), 1024);
        // The user interface number is just the position in the list, and it must not be mistaken
        // for an external id.
        EXPECT_FALSE(drive->hasExternalId());
    }
    EXPECT_STREQ(cds.getName(), "CdDriveManager");
}

TEST_F(CdDriveManagerTest, NothingWithoutAnAspiServer)
{
    // A missing server gives an empty list and no exception, so callers need no special case for
    // it.
    Disk::CdDriveManager cds;
    EXPECT_EQ(cds.getCdDriveCount(), 0u);
    auto error = Disk::makeErrorString("Unsupported windows version.");
    std::ostringstream text;
    error->write(text);
    // Writing the error adds the line break; the message was passed without one.
    EXPECT_EQ(text.str(), "Unsupported windows version.\n");
}

} // namespace
