// Disk images with LVM2 volume groups: the disk layer's container manager as
// a service, loop devices with a private lvm2 configuration that sees only
// them, and the block pattern that places every byte.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/Lvm/VolumeContainerManagerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace LvmTest {

namespace Disk = Tovra::Disk;

// An image attached to a loop device with its partitions (partx).
class LoopDisk {
public:
    explicit LoopDisk(const std::filesystem::path& image)
    {
        int code = 0;
        std::string out = GraphTest::run("losetup -f --show '" + image.string() + "'", &code);
        if (code != 0 || out.rfind("/dev/loop", 0) != 0) {
            return;
        }
        mDevice = out.substr(0, out.find('\n'));
        GraphTest::run("partx -d " + mDevice);
        GraphTest::run("partx -a " + mDevice, &code);
        if (code != 0) {
            detach();
        }
    }
    ~LoopDisk() { detach(); }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool attached() const { return !mDevice.empty(); }
    std::string partition(int number) const { return mDevice + "p" + std::to_string(number); }
    void detach()
    {
        if (!mDevice.empty()) {
            GraphTest::run("partx -d " + mDevice);
            GraphTest::run("losetup -d " + mDevice);
            mDevice.clear();
        }
    }

private:
    std::string mDevice;
};

class LvmFixture : public VolumeTest::ContainerFixture {
protected:
    void TearDown() override
    {
        if (mContainers != nullptr) {
            Corvane::CorvaneMgr::getStaticHandle().removeObject(mContainers.get());
        }
        mLvm.reset();
        mContainers.reset();
    }

    // The service (for the disks' primary containers) and an LVM manager of the disks loaded so far.
    Disk::VolumeContainerManagerLvm& startManagers()
    {
        TearDown();
        mContainers = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
        Corvane::CorvaneMgr::getStaticHandle().addObject(mContainers.get(), false);
        mLvm = std::make_unique<Disk::VolumeContainerManagerLvm>(mRoots, events);
        return *mLvm;
    }

    static bool haveLvmTools()
    {
        int code = 0;
        GraphTest::run("command -v pvcreate && command -v losetup && command -v partx", &code);
        return code == 0 && ::geteuid() == 0;
    }

    // Runs an lvm2 command that sees only the given devices.
    std::string lvm(const std::string& command, const std::vector<std::string>& devices, int* code = nullptr,
                    bool quiet = false)
    {
        const std::filesystem::path dir = folder.path() / "lvm";
        std::filesystem::create_directories(dir / "lock");
        std::string accept;
        for (const std::string& device : devices) {
            accept += "\"a|^" + device + "$|\", ";
        }
        std::ofstream(dir / "lvm.conf") << "devices {\n filter = [ " << accept << "\"r|.*|\" ]\n global_filter = [ "
                                        << accept << "\"r|.*|\" ]\n use_devicesfile = 0\n"
                                        << " obtain_device_list_from_udev = 0\n}\nglobal { locking_dir = \""
                                        << (dir / "lock").string() << "\" }\n"
                                        << "activation { udev_sync = 0 udev_rules = 0 monitoring = 0 }\n"
                                        << "backup { backup = 0 archive = 0 }\n";
        return GraphTest::run("{ LVM_SYSTEM_DIR='" + dir.string() + "' " + command +
                                  " 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-" + (quiet ? " 2>/dev/null; }" : "; }"),
                              code);
    }

    // Every 512-byte block of [first, end) of the image holds its own number.
    static void fillBlockNumbers(const std::filesystem::path& image, std::uint64_t first, std::uint64_t end)
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<std::uint64_t> block(64);
        for (std::uint64_t b = first; b < end; ++b) {
            std::fill(block.begin(), block.end(), b);
            file.seekp(static_cast<std::streamoff>(b * 512));
            file.write(reinterpret_cast<const char*>(block.data()), 512);
        }
    }

    std::unique_ptr<Disk::VolumeContainerManager> mContainers;
    std::unique_ptr<Disk::VolumeContainerManagerLvm> mLvm;
};

} // namespace LvmTest
