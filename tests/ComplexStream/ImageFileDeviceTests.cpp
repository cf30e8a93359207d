#include "ComplexStream/AlignBufferedImageFileDevice.h"
#include "ComplexStream/BinaryStreamImageFileDevice.h"
#include "ComplexStream/DoubleBufferedImageFileDevice.h"
#include "ComplexStream/LfoImageFileDevice.h"
#include "ComplexStream/XComplexStream.h"

#include "HostLfo.h"

#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "TestSupport/FileContent.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

namespace Tovra::ComplexStream {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::HostVolume;
using Testing::HostVolumeState;

Bytes pattern(std::size_t n, unsigned seed = 1)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ConfigurationServer(), false));
        ASSERT_TRUE(manager_->addObject(new Hal::ConvMemoryPool(), false));
        state_ = std::make_shared<HostVolumeState>();
        state_->root = std::filesystem::temp_directory_path() /
                       ("tovra-cs-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(state_->root);
        volume_ = std::make_shared<HostVolume>(state_);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(state_->root);
        manager_.reset();
    }

    std::shared_ptr<LfoImageFileDevice> open(const std::u16string& name, bool create = true)
    {
        Filesystem::PathComponents path{name};
        auto stream = volume_->openFile(path,
                                        create ? Filesystem::lfoReadWriteTruncateOrCreate
                                               : Filesystem::lfoReadWriteOpenExisting,
                                        {}, 0, 0);
        auto device = std::make_shared<LfoImageFileDevice>(volume_, path, stream);
        device->setSettleInterval(0);
        return device;
    }

    Bytes fileBytes(const std::string& name)
    {
        return TestSupport::fileContent<Bytes>(state_->root / name);
    }

    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    std::shared_ptr<HostVolumeState> state_;
    std::shared_ptr<HostVolume> volume_;
};

TEST(DoubleBufferedSizing, FromTheLentBlock)
{
    struct Case {
        std::uint64_t lent;
        std::uint64_t size;
        std::size_t slots;
    };
    const Case cases[] = {{3 * 1024 * 1024, 0x80000, 6}, {600000, 294912, 2}, {100000, 65536, 2},
                          {0x100000, 0x80000, 2}};
    for (const Case& c : cases) {
        std::uint64_t size = 0;
        std::size_t slots = 0;
        DoubleBufferedImageFileDevice::chooseSlots(c.lent, 65536, size, slots);
        EXPECT_EQ(size, c.size) << c.lent;
        EXPECT_EQ(slots, c.slots) << c.lent;
    }
}

TEST(XComplexStreamText, DescribesPayloadAndKeepsTheFlag)
{
    try {
        throwComplexStream(TOVRA_HERE, "End of file reached unexpectedly", true);
    } catch (const XComplexStream& e) {
        XComplexStream copy(e);
        EXPECT_TRUE(copy.isEndOfFile());
        std::ostringstream out;
        copy.describe(out);
        EXPECT_EQ(out.str().rfind("A complex stream error occurred\nEnd of file reached unexpectedly\n", 0), 0u);
    }
}

TEST_F(DeviceTest, FileDeviceReadsWritesAndRefusesAShortRead)
{
    auto device = open(u"a.tvs");
    const Bytes data = pattern(10000);
    EXPECT_EQ(device->write(data.data(), data.size(), false, false), data.size());
    EXPECT_EQ(device->getLength(), data.size());
    device->setPosition(9990);
    Bytes back(20);
    EXPECT_EQ(device->read(back.data(), back.size(), false, true), 10u);
    device->setPosition(9990);
    try {
        device->read(back.data(), back.size(), false, false);
        FAIL();
    } catch (const XComplexStream& e) {
        EXPECT_TRUE(e.isEndOfFile());
    }
}

TEST_F(DeviceTest, FileDeviceShortWriteOnAFullVolumeReturnsTheShortCount)
{
    state_->capacity = 3000;
    auto device = open(u"full.tvs");
    const Bytes data = pattern(5000);
    EXPECT_EQ(device->write(data.data(), data.size(), false, false), 3000u);
    EXPECT_EQ(device->write(data.data(), data.size(), false, true), 0u);
}

TEST_F(DeviceTest, FileDeviceCloseTruncatesOrReportsDataLoss)
{
    auto device = open(u"t.tvs");
    const Bytes data = pattern(4096);
    device->write(data.data(), data.size(), false, false);
    SharedBytes back;
    EXPECT_EQ(device->closeWithDataPassBack(1000, back), 0u);
    EXPECT_EQ(fileBytes("t.tvs"), Bytes(data.begin(), data.begin() + 1000));

    auto shorter = open(u"s.tvs");
    shorter->write(data.data(), 100, false, false);
    try {
        shorter->closeWithDataPassBack(200, back);
        FAIL();
    } catch (const XComplexStream& e) {
        std::ostringstream out;
        e.describe(out);
        EXPECT_NE(out.str().find("Data loss on closing span\n"), std::string::npos);
    }
}

// Writing and reading through several buffers, with and without the inner
// device's asynchronous transfers, at piece sizes around the buffer size.
TEST_F(DeviceTest, DoubleBufferedRoundTrip)
{
    for (bool async : {true, false}) {
        state_->async = async;
        const Bytes data = pattern(100000, async ? 3 : 4);
        auto file = open(u"d.tvs");
        DoubleBufferedImageFileDevice device(file, 4096, 3);
        for (std::size_t at = 0, piece = 1; at < data.size(); piece = piece * 3 % 9001 + 1) {
            std::size_t n = std::min(piece, data.size() - at);
            ASSERT_EQ(device.write(data.data() + at, n, false, false), n);
            at += n;
        }
        EXPECT_EQ(device.getLength(), data.size());
        device.setPosition(0);
        Bytes back(data.size());
        for (std::size_t at = 0, piece = 7; at < back.size(); piece = piece * 5 % 7001 + 1) {
            std::size_t n = std::min(piece, back.size() - at);
            ASSERT_EQ(device.read(back.data() + at, n, false, false), n);
            at += n;
        }
        EXPECT_EQ(back, data);
        // The last 10 bytes with the end allowed.
        device.setPosition(data.size() - 10);
        Bytes tail(100);
        EXPECT_EQ(device.read(tail.data(), tail.size(), false, true), 10u);
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, data.end() - 10));
        device.close();
        EXPECT_EQ(fileBytes("d.tvs"), data);
    }
}

TEST_F(DeviceTest, DoubleBufferedWritesThePartlyFilledSlotBeforeReading)
{
    auto file = open(u"w.tvs");
    const Bytes first = pattern(8192, 5);
    file->write(first.data(), first.size(), false, false);
    file->setPosition(0);
    DoubleBufferedImageFileDevice device(file, 4096, 2);
    const Bytes patch = pattern(100, 6);
    device.write(patch.data(), patch.size(), false, false);
    Bytes next(50);
    ASSERT_EQ(device.read(next.data(), next.size(), false, false), next.size());
    EXPECT_TRUE(std::equal(next.begin(), next.end(), first.begin() + 100));
    device.close();
    Bytes expected = first;
    std::copy(patch.begin(), patch.end(), expected.begin());
    EXPECT_EQ(fileBytes("w.tvs"), expected);
}

// A span that fills up, through either buffering device, on a volume that
// takes part of a write and on one that refuses it whole: what the file did
// not take comes back, and the span holds exactly the bytes before it.
TEST_F(DeviceTest, FullSpanPassesTheUntakenBytesBack)
{
    struct Case {
        bool doubleBuffered;
        bool async;
        bool wholeWrites;
    };
    for (const Case& c : {Case{true, true, false}, Case{true, false, false}, Case{true, false, true},
                          Case{false, false, false}, Case{false, false, true}}) {
        const std::string what = std::string(c.doubleBuffered ? "double" : "aligned") +
                                 (c.async ? " async" : "") + (c.wholeWrites ? " whole writes" : "");
        state_->async = c.async;
        state_->wholeWrites = c.wholeWrites;
        state_->capacity = 10000;
        state_->used = 0;
        auto file = open(u"span.tvs");
        std::unique_ptr<ImageFileDevice> device;
        if (c.doubleBuffered)
            device = std::make_unique<DoubleBufferedImageFileDevice>(file, 4096, 3);
        else
            device = std::make_unique<AlignBufferedImageFileDevice>(file, 8192, false, 512);
        const Bytes data = pattern(30000, 7);
        std::uint64_t taken = 0;
        for (;;) {
            const std::uint64_t n = device->write(data.data() + taken, 1000, false, true);
            if (n == 0)
                break;
            taken += n;
            ASSERT_LT(taken, data.size()) << what;
        }
        if (c.doubleBuffered) {
            EXPECT_THROW(device->write(data.data() + taken, 1000, false, false), XComplexStream) << what;
        }
        SharedBytes back;
        const std::uint64_t count = device->closeWithDataPassBack(taken, back);
        const Bytes stored = fileBytes("span.tvs");
        if (c.wholeWrites) {
            EXPECT_LE(stored.size(), 10000u) << what;
        } else {
            EXPECT_EQ(stored.size(), 10000u) << what;
        }
        ASSERT_EQ(stored.size() + count, taken) << what;
        ASSERT_TRUE(back) << what;
        ASSERT_EQ(back->size(), count) << what;
        Bytes joined = stored;
        joined.insert(joined.end(), back->begin(), back->end());
        EXPECT_EQ(joined, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken))) << what;
        std::filesystem::remove(state_->root / "span.tvs");
    }
}

TEST_F(DeviceTest, AlignBufferedRoundTripAndResize)
{
    auto file = open(u"al.tvs");
    auto device = std::make_shared<AlignBufferedImageFileDevice>(file, 8192, false, 512);
    const Bytes data = pattern(50000, 9);
    std::size_t at = 0;
    for (std::size_t piece = 3; at < 20000; piece = piece * 7 % 5003 + 1) {
        std::size_t n = std::min(piece, std::size_t{20000} - at);
        ASSERT_EQ(device->write(data.data() + at, n, false, false), n);
        at += n;
    }
    device->resize(128 * 1024, 4096);
    EXPECT_EQ(device->getPosition(), 20000u);
    EXPECT_EQ(device->getBufferSize(), 128u * 1024u);
    ASSERT_EQ(device->write(data.data() + at, data.size() - at, false, false), data.size() - at);
    device->setPosition(0);
    Bytes back(data.size());
    ASSERT_EQ(device->read(back.data(), back.size(), false, false), back.size());
    EXPECT_EQ(back, data);
    Bytes more(10);
    EXPECT_THROW(device->read(more.data(), more.size(), false, false), XComplexStream);
    device->close();
    EXPECT_EQ(fileBytes("al.tvs"), data);
}

TEST_F(DeviceTest, BinaryStreamOverADevice)
{
    auto file = open(u"b.tvs");
    BinaryStreamImageFileDevice stream(*file);
    const Bytes data = pattern(300, 11);
    EXPECT_EQ(stream.write(data.data(), data.size()), data.size());
    stream.seekFromEnd(-100);
    EXPECT_EQ(stream.getPosition(), 200);
    stream.seekFromCurrent(-50);
    Bytes back(500);
    EXPECT_EQ(stream.read(back.data(), back.size()), 150u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 150, data.begin() + 150));
    EXPECT_EQ(stream.getLength(), 300);
}

} // namespace
} // namespace Tovra::ComplexStream
