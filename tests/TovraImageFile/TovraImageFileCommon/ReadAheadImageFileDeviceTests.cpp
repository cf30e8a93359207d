#include "TovraImageFile/TovraImageFileCommon/ReadAheadImageFileDevice.h"

#include "ComplexStream/XComplexStream.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Transfers = ReadAheadImageFileDevice::Transfers;

// A file in memory that fails its reads from failAt on, and notes where
// each read started; its asynchronous reads at offsets have finished when
// they are issued, and move no position.
class MemoryFile : public ComplexStream::ImageFileDevice {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t read(void* buffer, std::uint64_t length, bool, bool) override
    {
        const std::uint64_t n = readAt(position_, buffer, length);
        position_ += n;
        return n;
    }
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::uint64_t position, std::uint64_t length, void* buffer) override
    {
        auto io = std::make_shared<Utilities::AsyncIoComplete>();
        try {
            io->setResult(nullptr, readAt(position, buffer, length));
        } catch (const ComplexStream::XComplexStream& e) {
            io->setResult(e.getError(), 0);
        }
        return io;
    }
    std::uint64_t write(const void*, std::uint64_t, bool, bool) override { return 0; }
    void setPosition(std::uint64_t position) override { position_ = position; }
    std::uint64_t getPosition() override { return position_; }
    std::uint64_t getLength() override { return bytes_.size(); }
    void close() override { closed = true; }
    std::uint64_t closeWithDataPassBack(std::uint64_t, ComplexStream::SharedBytes&) override { return 0; }

    std::vector<std::uint64_t> starts;
    std::uint64_t failAt = ~std::uint64_t{0};
    bool closed = false;

private:
    std::uint64_t readAt(std::uint64_t at, void* buffer, std::uint64_t length)
    {
        starts.push_back(at);
        if (at + length > failAt && at < bytes_.size())
            ComplexStream::throwComplexStream(TOVRA_HERE, "the medium failed");
        const std::uint64_t n = at >= bytes_.size() ? 0 : std::min<std::uint64_t>(length, bytes_.size() - at);
        std::memcpy(buffer, bytes_.data() + at, n);
        return n;
    }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

std::vector<std::uint8_t> randomBytes(std::size_t n)
{
    std::mt19937 random(17);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

constexpr std::uint64_t kBlock = 64 * 1024;

// Each behaviour with the reads queued on the inner device and on the
// device's own thread.
class ReadAheadImageFileDevice : public ::testing::TestWithParam<Transfers> {};

// Reads of every size across the blocks, and moves forward inside the
// planned blocks, back inside the current one, back before it and far
// ahead, each giving the file's own bytes; the end is a short read.
TEST_P(ReadAheadImageFileDevice, ReadsAndMovesGiveTheFilesBytes)
{
    const std::vector<std::uint8_t> bytes = randomBytes(5 * kBlock + 1234);
    auto file = std::make_shared<MemoryFile>(bytes);
    Tovra::ReadAheadImageFileDevice device(file, GetParam(), kBlock, 3);
    EXPECT_EQ(device.getLength(), bytes.size());
    struct Step {
        std::uint64_t moveTo; // ~0: read on from where the last read ended
        std::uint64_t length;
    };
    const std::uint64_t on = ~std::uint64_t{0};
    const Step steps[] = {
        {on, 1},           {on, 511},       {on, kBlock},      {on, 3},          {kBlock + 10, 100},
        {kBlock + 2, 4},   {on, 2 * kBlock}, {100, 7},          {4 * kBlock + 5, 10}, {on, kBlock - 15},
        {3 * kBlock, 1},   {on, kBlock + 17}, {5 * kBlock + 1200, 34},
    };
    std::uint64_t at = 0;
    for (const Step& step : steps) {
        if (step.moveTo != on) {
            device.setPosition(step.moveTo);
            at = step.moveTo;
        }
        std::vector<std::uint8_t> out(step.length);
        ASSERT_EQ(device.read(out.data(), step.length, false, false), step.length) << at;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) << at;
        at += step.length;
        EXPECT_EQ(device.getPosition(), at);
    }
    // The end: a short read where allowed, else the stream's error.
    std::vector<std::uint8_t> out(100);
    device.setPosition(bytes.size() - 40);
    EXPECT_EQ(device.read(out.data(), 100, false, true), 40u);
    EXPECT_EQ(device.read(out.data(), 100, false, true), 0u);
    device.setPosition(bytes.size() - 40);
    EXPECT_THROW(device.read(out.data(), 100, false, false), ComplexStream::XComplexStream);
    device.setPosition(bytes.size() - 40);
    EXPECT_EQ(device.read(out.data(), 100, true, false), 40u);
    device.close();
    EXPECT_TRUE(file->closed);
}

// The file is read at aligned offsets only, from a small block at the start
// to the full size, each byte once on a read to the end.
TEST_P(ReadAheadImageFileDevice, ReadsAlignedBlocksGrowingToTheFullSize)
{
    const std::vector<std::uint8_t> bytes = randomBytes(16 * kBlock);
    auto file = std::make_shared<MemoryFile>(bytes);
    file->setPosition(5000);
    {
        Tovra::ReadAheadImageFileDevice device(file, GetParam(), 4 * kBlock, 4);
        std::vector<std::uint8_t> out(bytes.size() - 5000);
        ASSERT_EQ(device.read(out.data(), out.size(), false, false), out.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 5000));
    }
    ASSERT_FALSE(file->starts.empty());
    for (std::uint64_t start : file->starts)
        EXPECT_EQ(start % Tovra::ReadAheadImageFileDevice::kAlignment, 0u) << start;
    // 64 KiB, 128 KiB, then 256 KiB blocks from 4096 on.
    EXPECT_EQ(file->starts[0], 4096u);
    EXPECT_EQ(file->starts[1], 4096u + kBlock);
    EXPECT_EQ(file->starts[2], 4096u + 3 * kBlock);
    EXPECT_EQ(file->starts[3], 4096u + 7 * kBlock);
}

// A failed read raises its own error once the reader reaches its block
// (64 KiB, 128 KiB, then 128 KiB blocks: the fifth, from 320 KiB, fails);
// the blocks before it are given first, and a move reads again.
TEST_P(ReadAheadImageFileDevice, AFailedReadRaisesWhereItsBytesAreWanted)
{
    const std::vector<std::uint8_t> bytes = randomBytes(8 * kBlock);
    auto file = std::make_shared<MemoryFile>(bytes);
    file->failAt = 6 * kBlock + 100;
    Tovra::ReadAheadImageFileDevice device(file, GetParam(), 2 * kBlock, 4);
    std::vector<std::uint8_t> out(5 * kBlock);
    ASSERT_EQ(device.read(out.data(), out.size(), false, false), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin()));
    try {
        device.read(out.data(), 200, false, true);
        ADD_FAILURE() << "no error";
    } catch (const ComplexStream::XComplexStream& e) {
        const auto* text = dynamic_cast<const Core::ErrorString*>(e.getError().get());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getText(), "the medium failed");
    }
    file->failAt = ~std::uint64_t{0};
    device.setPosition(6 * kBlock);
    ASSERT_EQ(device.read(out.data(), 200, false, false), 200u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, bytes.begin() + 6 * kBlock));
}

INSTANTIATE_TEST_SUITE_P(Transfers, ReadAheadImageFileDevice, ::testing::Values(Transfers::Queued, Transfers::Thread),
                         [](const ::testing::TestParamInfo<Transfers>& info) {
                             return info.param == Transfers::Queued ? "Queued" : "Thread";
                         });

} // namespace
} // namespace Tovra
