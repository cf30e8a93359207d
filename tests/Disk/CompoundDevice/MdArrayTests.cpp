// Striped and RAID-5 sets laid out by the kernel's md driver over loop
// devices, read and written through our devices over the member images.
#include "CompoundDevice/MemberTestDevice.h"
#include "Platform/DiskTestSupport.h"
#include "Disk/CompoundDevice/BlockDeviceRaid5.h"
#include "Disk/CompoundDevice/BlockDeviceStriped.h"
#include "Disk/StreamDevice/BlockDeviceStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace DiskTest;

constexpr std::uint64_t kMemberBytes = 8ull << 20;
constexpr std::int64_t kChunkBlocks = 128; // 64 KiB chunks

// An md device number that is not in use.
std::string freeMdDevice()
{
    for (int n = 100; n < 127; ++n) {
        if (!std::filesystem::exists("/sys/block/md" + std::to_string(n))) {
            return "/dev/md" + std::to_string(n);
        }
    }
    return {};
}

// An array over the loop devices, stopped again by the destructor.
struct MdArray {
    explicit MdArray(std::string path) : device(std::move(path)) {}
    ~MdArray() { stop(); }
    MdArray(const MdArray&) = delete;
    MdArray& operator=(const MdArray&) = delete;

    bool start(const std::string& command)
    {
        running = run(command) == 0 && std::filesystem::exists(device);
        if (!running) {
            stop();
        }
        return running;
    }
    void stop()
    {
        run("mdadm --stop " + device);
        running = false;
    }
    std::uint64_t sectors() const
    {
        const std::string size = firstLine("cat /sys/block/" + device.substr(5) + "/size");
        return size.empty() ? 0 : std::stoull(size);
    }

    std::string device;
    bool running = false;
};

// Member images of zeros in a folder of their own, each on a loop device.
struct Members {
    explicit Members(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            images.push_back(folder.file("member" + std::to_string(i) + ".img"));
            std::ofstream(images.back(), std::ios::binary).close();
            std::filesystem::resize_file(images.back(), kMemberBytes);
            loops.push_back(std::make_unique<LoopDevice>(images.back()));
        }
    }
    bool attached() const
    {
        for (const auto& loop : loops) {
            if (loop->device.empty()) {
                return false;
            }
        }
        return true;
    }
    std::string devices(std::size_t skip = ~std::size_t(0)) const
    {
        std::string list;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (i != skip) {
                list += " " + loops[i]->device;
            }
        }
        return list;
    }
    // Our view of the member images: the stream device over each.
    Disk::BlockDeviceRefList streams() const
    {
        Disk::BlockDeviceRefList list;
        for (const std::string& image : images) {
            list.push_back(Disk::BlockDeviceStream::make(std::u16string(image.begin(), image.end()),
                                                         Disk::BlockDeviceStreamGeometry{}, 0, 0, 0, 0, 1));
        }
        return list;
    }

    TempFolder folder;
    std::vector<std::string> images;
    std::vector<std::unique_ptr<LoopDevice>> loops;
};

// Writes the bytes to the device with dd and syncs them out.
bool ddWrite(const std::string& file, const std::vector<std::uint8_t>& bytes, const std::string& device)
{
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return run("dd if=" + file + " of=" + device + " bs=64k oflag=direct conv=fsync status=none") == 0;
}

std::vector<std::uint8_t> ddRead(const std::string& file, const std::string& device, std::uint64_t bytes)
{
    run("dd if=" + device + " of=" + file + " bs=64k count=" + std::to_string(bytes / 65536) +
        " iflag=direct status=none");
    return fileBytes(file);
}

// Skips the test where md sets over loop devices cannot be had.
#define SKIP_WITHOUT_MD()                                                                                           \
    if (::geteuid() != 0 || !std::filesystem::exists("/proc/mdstat") || run("mdadm --version") != 0) {                \
        GTEST_SKIP() << "no md driver or mdadm here";                                                               \
    }
#define SKIP_WITHOUT_LOOPS(members)                                                                                 \
    if (!(members).attached()) {                                                                                    \
        GTEST_SKIP() << "no loop device can be attached";                                                           \
    }

TEST(MdArray, StripedSetBuiltByMdadmReadsBackThroughTheStripedDevice)
{
    SKIP_WITHOUT_MD();
    Members members(3);
    SKIP_WITHOUT_LOOPS(members);
    MdArray array(freeMdDevice());
    ASSERT_FALSE(array.device.empty());
    ASSERT_TRUE(array.start("mdadm --build " + array.device + " --level=0 --chunk=64 --raid-devices=3" +
                            members.devices()));
    const std::uint64_t sectors = array.sectors();
    ASSERT_EQ(sectors, 3 * kMemberBytes / 512);
    const std::vector<std::uint8_t> data = blockPattern(sectors * 512, 41);
    ASSERT_TRUE(ddWrite(members.folder.file("in.bin"), data, array.device));
    array.stop();

    const Disk::BlockDeviceRefList streams = members.streams();
    Disk::BlockDeviceStriped striped(manager(), streams.begin(), streams.end(), kChunkBlocks);
    ASSERT_EQ(striped.getBlockCount(), sectors);
    std::vector<std::uint8_t> back(data.size());
    striped.read(0, sectors, back.data());
    EXPECT_TRUE(back == data);

    // What we write, md reads back.
    const std::vector<std::uint8_t> ours = blockPattern(sectors * 512, 42);
    striped.write(0, sectors, ours.data());
    ASSERT_TRUE(array.start("mdadm --build " + array.device + " --level=0 --chunk=64 --raid-devices=3" +
                            members.devices()));
    EXPECT_TRUE(ddRead(members.folder.file("out.bin"), array.device, sectors * 512) == ours);
}

TEST(MdArray, Raid5SetCreatedByMdadmReadsBackAndItsParityRebuildsAMissingMember)
{
    SKIP_WITHOUT_MD();
    Members members(3);
    SKIP_WITHOUT_LOOPS(members);
    MdArray array(freeMdDevice());
    ASSERT_FALSE(array.device.empty());
    // Left-symmetric, 64 KiB chunks; 0.90 metadata lies at the members' ends,
    // so their data starts at block 0. The members are zeros: parity holds.
    ASSERT_TRUE(array.start("mdadm --create " + array.device +
                            " --run --level=5 --raid-devices=3 --chunk=64 --layout=left-symmetric --metadata=0.90"
                            " --assume-clean" +
                            members.devices()));
    const std::uint64_t sectors = array.sectors();
    ASSERT_GT(sectors, 0u);
    const std::vector<std::uint8_t> data = blockPattern(sectors * 512, 51);
    ASSERT_TRUE(ddWrite(members.folder.file("in.bin"), data, array.device));
    array.stop();

    const Disk::BlockDeviceRefList streams = members.streams();
    auto striped = std::make_shared<Disk::BlockDeviceStriped>(manager(), streams.begin(), streams.end(),
                                                              kChunkBlocks);
    Disk::BlockDeviceRaid5 raid(manager(), striped, kChunkBlocks, 3);
    ASSERT_GE(raid.getBlockCount(), sectors);
    std::vector<std::uint8_t> back(data.size());
    raid.read(0, sectors, back.data());
    EXPECT_TRUE(back == data);

    // Our read-modify-write keeps md's parity: with the last member left
    // out, md rebuilds its chunks from the parity we wrote.
    std::vector<std::uint8_t> ours = data;
    const std::vector<std::uint8_t> change = blockPattern(300 * 512, 52);
    std::copy(change.begin(), change.end(), ours.begin() + 1000 * 512);
    raid.write(1000, 300, change.data());
    ASSERT_TRUE(array.start("mdadm --assemble --run " + array.device + members.devices(2)));
    EXPECT_TRUE(ddRead(members.folder.file("out.bin"), array.device, sectors * 512) == ours);
}

} // namespace
