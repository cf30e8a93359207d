// The ASPI server: no ASPI layer here, so SCSI pass-through over the tape
// devices on an NT-family Windows, and nothing elsewhere.
#include "Disk/Scsi/AspiServerWin32.h"

#include "Platform/DiskIo.h"
#include "Platform/Machine.h"
#include "ScsiTestDoubles.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Disk = Tovra::Disk;
using Tovra::Platform::Machine;

namespace {

class AspiServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-aspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        manager_.addObject(settings_, false);
    }
    void TearDown() override
    {
        for (const std::string& path : doubled_)
            Tovra::Platform::installDiskDeviceDouble(path, nullptr);
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    // Tape drives of the given numbers; the SCSI ones answer the capability query.
    void installTapes(std::initializer_list<DWORD> scsi, std::initializer_list<DWORD> plain, DWORD platform = 2)
    {
        Machine machine;
        for (DWORD n : scsi) {
            const std::string path = dir_ + "/tape" + std::to_string(n);
            std::ofstream(path) << "t";
            machine.addTapeDrive(n, path);
            Tovra::Platform::installDiskDeviceDouble(path, std::make_shared<DiskTest::ScsiDiskDouble>(8));
            doubled_.push_back(path);
        }
        for (DWORD n : plain) {
            const std::string path = dir_ + "/tape" + std::to_string(n);
            std::ofstream(path) << "t";
            machine.addTapeDrive(n, path);
        }
        Tovra::Platform::WindowsProfile windows;
        windows.platformId = platform;
        machine.setWindows(windows);
        Machine::install(machine);
    }

    Corvane::CorvaneMgr manager_{false};
    Tovra::Utilities::ConfigurationServer* settings_ = new Tovra::Utilities::ConfigurationServer;
    std::string dir_;
    std::vector<std::string> doubled_;
};

TEST_F(AspiServerTest, TapesBecomePassThroughAdapters)
{
    installTapes({0, 5}, {});
    Disk::AspiServerWin32 server;
    ASSERT_EQ(server.getAdapterCount(), 2u);
    EXPECT_EQ(server.getAdapter(0)->getAdapterIdentifier(), "\\\\.\\Tape0");
    EXPECT_EQ(server.getAdapter(1)->getAdapterIdentifier(), "\\\\.\\Tape5");
    EXPECT_EQ(server.getAdapter(1)->getManagerId(), "SPTI");
    EXPECT_STREQ(server.getName(), "AspiServer");
}

TEST_F(AspiServerTest, NoAdaptersWhereThereIsNothingToReach)
{
    struct Case {
        std::initializer_list<DWORD> scsi;
        std::initializer_list<DWORD> plain;
        DWORD platform;
        bool disable;
        bool enableWinaspi;
        std::size_t adapters;
    } cases[] = {
        {{}, {}, 2, false, false, 0},
        {{}, {0, 1}, 2, false, false, 0},     // tapes without a SCSI path
        {{0}, {}, 2, true, false, 0},         // "AspiServer::disable"
        {{0}, {}, 1, false, false, 0},        // not NT, no ASPI layer
        {{0}, {}, 2, false, true, 1},         // the ASPI layer is not there: emulated
        {{9}, {}, 2, false, false, 0},        // past eight missing numbers
        {{7}, {}, 2, false, false, 1},
    };
    for (const Case& c : cases) {
        installTapes(c.scsi, c.plain, c.platform);
        settings_->setBool("AspiServer::disable", c.disable);
        settings_->setBool("AspiServer::enableWinaspi", c.enableWinaspi);
        Disk::AspiServerWin32 server;
        EXPECT_EQ(server.getAdapterCount(), c.adapters);
        for (const std::string& path : doubled_)
            Tovra::Platform::installDiskDeviceDouble(path, nullptr);
        doubled_.clear();
    }
}

} // namespace
