#include "Utilities/Streams/AligningBuffer.h"

#include "Core/Exception.h"
#include "Utilities/Properties/BinaryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Tovra::Utilities::AligningBuffer;
using Tovra::Utilities::BinaryStream;
using Bytes = std::vector<std::uint8_t>;

// A stream over bytes in memory that records every transfer and can be told
// to take or give less.
class RecordingStream : public BinaryStream {
public:
    struct Call {
        char op; // 'r', 'w' or 's' (set position)
        std::uint64_t offset;
        std::size_t count;
        bool operator==(const Call&) const = default;
    };

    explicit RecordingStream(std::size_t length = 0) : data(length)
    {
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }

    std::size_t read(void* buffer, std::size_t count) override
    {
        std::size_t n = position < data.size() ? std::min(count, data.size() - position) : 0;
        if (readLimit)
            n = std::min(n, readLimit(calls.size()));
        calls.push_back({'r', position, count});
        if (n != 0)
            std::memcpy(buffer, data.data() + position, n);
        position += n;
        return n;
    }

    std::size_t write(const void* buffer, std::size_t count) override
    {
        const std::size_t n = writeLimit ? std::min(count, writeLimit(calls.size())) : count;
        calls.push_back({'w', position, count});
        if (position + n > data.size())
            data.resize(position + n);
        if (n != 0)
            std::memcpy(data.data() + position, buffer, n);
        position += n;
        return n;
    }

    void setPosition(std::int64_t offset) override
    {
        calls.push_back({'s', static_cast<std::uint64_t>(offset), 0});
        position = static_cast<std::size_t>(offset);
    }
    void seekFromCurrent(std::int64_t delta) override { setPosition(static_cast<std::int64_t>(position) + delta); }
    void seekFromEnd(std::int64_t delta) override { setPosition(static_cast<std::int64_t>(data.size()) + delta); }
    std::int64_t getPosition() override { return static_cast<std::int64_t>(position); }
    std::int64_t getLength() override { return static_cast<std::int64_t>(data.size()); }

    std::vector<Call> transfers() const
    {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op != 's')
                out.push_back(c);
        return out;
    }

    Bytes data;
    std::size_t position = 0;
    std::vector<Call> calls;
    // Called with the index of the call; gives the most bytes it moves.
    std::function<std::size_t(std::size_t)> readLimit;
    std::function<std::size_t(std::size_t)> writeLimit;
};

using Call = RecordingStream::Call;

class AligningBufferTest : public ::testing::Test {
protected:
    Bytes memory = Bytes(4096);
};

TEST_F(AligningBufferTest, SmallReadsComeFromOneBufferedRead)
{
    RecordingStream stream(20000);
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    Bytes out(100);
    EXPECT_EQ(buffer.read(out.data(), 100), 100u);
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'r', 0, 4096}}));
    EXPECT_EQ(out, Bytes(stream.data.begin(), stream.data.begin() + 100));
    EXPECT_EQ(buffer.read(out.data(), 100), 100u);
    EXPECT_EQ(stream.transfers().size(), 1u);
    EXPECT_EQ(out, Bytes(stream.data.begin() + 100, stream.data.begin() + 200));
    EXPECT_EQ(buffer.getPosition(), 200u);
    EXPECT_EQ(buffer.getBufferedStart(), 0u);
    EXPECT_EQ(buffer.getBufferedEnd(), 4096u);
    EXPECT_EQ(buffer.getReadableSize(), 3896u);
}

TEST_F(AligningBufferTest, LargeReadGoesDirectInItsAlignedPart)
{
    RecordingStream stream(20000);
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    Bytes out(5000);
    EXPECT_EQ(buffer.read(out.data(), 5000), 5000u);
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'r', 0, 4608}, {'r', 4608, 4096}}));
    EXPECT_EQ(out, Bytes(stream.data.begin(), stream.data.begin() + 5000));

    // From an unaligned position the direct part starts at the next boundary.
    RecordingStream other(20000);
    AligningBuffer unaligned(memory.data(), memory.size(), other, false, 512);
    unaligned.setPosition(100);
    other.calls.clear();
    out.assign(1500, 0);
    EXPECT_EQ(unaligned.read(out.data(), 1500), 1500u);
    EXPECT_EQ(other.transfers(), (std::vector<Call>{{'r', 100, 1436}, {'r', 1536, 4096}}));
    EXPECT_EQ(out, Bytes(other.data.begin() + 100, other.data.begin() + 1600));
}

TEST_F(AligningBufferTest, ReadsStopAtTheEndOfTheStream)
{
    RecordingStream stream(700);
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    Bytes out(1000);
    EXPECT_EQ(buffer.read(out.data(), 1000), 700u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 700), stream.data);
    EXPECT_EQ(buffer.read(out.data(), 10), 0u);
    EXPECT_EQ(buffer.getPosition(), 700u);
}

TEST_F(AligningBufferTest, WholeBufferWriteGoesStraightToTheStream)
{
    RecordingStream stream;
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    const Bytes data(4096, 0x5A);
    EXPECT_EQ(buffer.write(data.data(), data.size()), 4096u);
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'w', 0, 4096}}));
    EXPECT_EQ(buffer.getBufferedSize(), 0u);
    EXPECT_EQ(stream.data, data);
}

TEST_F(AligningBufferTest, SmallWritesWaitForFlush)
{
    RecordingStream stream(50);
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    buffer.setPosition(100);
    stream.calls.clear();
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(buffer.write(data.data(), data.size()), 10u);
    EXPECT_TRUE(stream.calls.empty());
    // Data past the stream's end counts towards the length.
    EXPECT_EQ(buffer.getLength(), 110u);
    Bytes contents(buffer.getBufferedSize());
    buffer.getBufferContents(contents.data());
    EXPECT_EQ(contents, data);

    buffer.flush();
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'w', 100, 10}}));
    EXPECT_EQ(Bytes(stream.data.begin() + 100, stream.data.end()), data);
    EXPECT_EQ(buffer.getBufferedSize(), 0u);
    buffer.flush();
    EXPECT_EQ(stream.transfers().size(), 1u);
}

TEST_F(AligningBufferTest, SetPositionInsideTheBufferMakesNoStreamCall)
{
    RecordingStream stream(10000);
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    Bytes out(10);
    buffer.read(out.data(), 10);
    const Bytes data = {0xEE, 0xEE};
    buffer.write(data.data(), 2);
    stream.calls.clear();

    buffer.setPosition(4000);
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_EQ(buffer.read(out.data(), 10), 10u);
    EXPECT_EQ(out, Bytes(stream.data.begin() + 4000, stream.data.begin() + 4010));
    EXPECT_TRUE(stream.calls.empty());

    // Outside the buffered data: the pending bytes are written first.
    buffer.setPosition(8000);
    ASSERT_FALSE(stream.transfers().empty());
    EXPECT_EQ(stream.transfers().front(), (Call{'w', 0, 4096}));
    EXPECT_EQ(stream.data[10], 0xEE);
    EXPECT_EQ(stream.data[11], 0xEE);
    EXPECT_EQ(buffer.getPosition(), 8000u);
    EXPECT_EQ(buffer.getBufferedSize(), 0u);
}

TEST_F(AligningBufferTest, ChunkedTransfersStopAtTheFirstShortPiece)
{
    RecordingStream stream(20000);
    stream.readLimit = [](std::size_t call) { return call == 1 ? 300 : static_cast<std::size_t>(-1); };
    AligningBuffer buffer(memory.data(), memory.size(), stream, true, 512);
    EXPECT_TRUE(buffer.isChunked());
    Bytes out(2048);
    EXPECT_EQ(buffer.read(out.data(), 2048, true), 812u);
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'r', 0, 512}, {'r', 512, 512}}));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 812), Bytes(stream.data.begin(), stream.data.begin() + 812));

    RecordingStream whole(20000);
    AligningBuffer chunked(memory.data(), memory.size(), whole, true, 512);
    EXPECT_EQ(chunked.read(out.data(), 2048, true), 2048u);
    EXPECT_EQ(whole.transfers(),
              (std::vector<Call>{{'r', 0, 512}, {'r', 512, 512}, {'r', 1024, 512}, {'r', 1536, 512}}));
}

TEST_F(AligningBufferTest, BlockSizeZeroIsTheBufferSize)
{
    RecordingStream stream(20000);
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 0);
    EXPECT_EQ(buffer.getBlockSize(), 4096u);
    buffer.setPosition(5000);
    EXPECT_EQ(buffer.getBufferedStart(), 5000u);
    stream.calls.clear();
    Bytes out(10);
    buffer.read(out.data(), 10);
    // The window starts on the 4096-byte boundary below the position.
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'r', 5000, 3192}}));
    EXPECT_EQ(buffer.getBufferedStart(), 5000u);
    EXPECT_EQ(buffer.getBufferedEnd(), 8192u);
}

TEST_F(AligningBufferTest, PartialWriteOutKeepsTheRestPending)
{
    RecordingStream stream;
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    Bytes data(100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    buffer.write(data.data(), data.size());
    std::size_t calls = 0;
    stream.writeLimit = [&calls](std::size_t) { return ++calls == 1 ? 30 : static_cast<std::size_t>(-1); };
    buffer.flush();
    EXPECT_EQ(stream.transfers(), (std::vector<Call>{{'w', 0, 100}, {'w', 30, 70}}));
    EXPECT_EQ(stream.data, data);
    EXPECT_EQ(buffer.getBufferedSize(), 0u);
}

TEST_F(AligningBufferTest, FlushIntoAStreamThatTakesNothingRaises)
{
    RecordingStream stream;
    AligningBuffer buffer(memory.data(), memory.size(), stream, false, 512);
    const Bytes data(10, 0x11);
    buffer.write(data.data(), data.size());
    stream.writeLimit = [](std::size_t) { return std::size_t{0}; };
    EXPECT_THROW(buffer.flush(), Tovra::Core::XRuntimeGeneric);
    // Nothing is lost: the bytes are still pending and a later flush writes them.
    EXPECT_EQ(buffer.getBufferedSize(), 10u);
    EXPECT_THROW(buffer.setPosition(9000), Tovra::Core::XRuntimeGeneric);
    stream.writeLimit = nullptr;
    buffer.flush();
    EXPECT_EQ(stream.data, data);
}

TEST_F(AligningBufferTest, RejectsABufferThatIsNoMultipleOfTheBlock)
{
    RecordingStream stream;
    EXPECT_THROW(AligningBuffer(memory.data(), 1000, stream, false, 512), Tovra::Core::XRuntimeGeneric);
    EXPECT_THROW(AligningBuffer(memory.data(), 0, stream, false, 0), Tovra::Core::XRuntimeGeneric);
}

} // namespace
