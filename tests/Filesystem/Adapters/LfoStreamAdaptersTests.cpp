/*
 * Runs three stream adapters over an in-memory stream whose bytes, position and call counters the
 * tests read directly. Test and adapter share the inner stream through a shared_ptr, so what the
 * adapter reports can be compared with what reached the inner stream, even after the adapter is
 * gone. Several tests put the adapter in a scope of its own: its destructor trims the file or
 * writes buffered blocks, and the checks after the closing brace look at the result.
 */
#include "Filesystem/Adapters/AligningBufferLfoStream.h"
#include "Filesystem/Adapters/BinaryStreamLfoStream.h"
#include "Filesystem/Adapters/PreextendingLfoStream.h"

#include "Core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Tovra::Filesystem;

namespace {

// A file in memory; a volume that can hold at most maxLength bytes, and a
// record of the inner calls.
class LfoStreamAdaptersMemoryStream : public LfoStream {
public:
    explicit LfoStreamAdaptersMemoryStream(std::size_t length = 0, std::int64_t maxLength = INT64_MAX)
        : bytes(length, 0), mMax(maxLength)
    {
    }

    std::int64_t getPos() override { return position; }
    // The position may lie past the end; the bytes change at the next write() or setLength(), not
    // here.
    void setPos(std::int64_t p) override { position = p; }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        ++reads;
        const std::int64_t size = static_cast<std::int64_t>(bytes.size());
        // Short at the end: at 4090 of 4096 bytes a request for 10 gives 6. From the end on it
        // gives 0, never a negative count.
        const std::int64_t n = position >= size ? 0 : std::min(count, size - position);
        if (n > 0)
            std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        position += n;
        return n;
    }
    // Grows the vector as needed and does not look at mMax, which limits setLength() alone. A
    // stream with a limit of 1000 can therefore still end up with 2001 bytes of data.
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        ++writes;
        if (static_cast<std::int64_t>(bytes.size()) < position + count)
            bytes.resize(static_cast<std::size_t>(position + count));
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(count));
        position += count;
        return count;
    }
    bool isEof() override { return position >= static_cast<std::int64_t>(bytes.size()); }
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return u"data"; }
    std::int64_t getLength() override { return static_cast<std::int64_t>(bytes.size()); }
    // The new length is the current position, so a caller must set the position first, both to cut
    // and to grow. The count goes up before the raise, so failed attempts are counted too.
    void setLength() override
    {
        ++setLengths;
        if (raiseWhenFull && position > mMax)
            throw Tovra::Core::XRuntime(Tovra::Core::SourceLocation("test", __LINE__), nullptr);
        // Grows short without an error: position 4096 with a limit of 1000 gives 1000 bytes, and
        // the position stays at 4096. The caller has to compare lengths to notice.
        bytes.resize(static_cast<std::size_t>(std::min(position, mMax)));
    }
    void flushToMedium() override
    {
        ++flushes;
        // Kept at the moment of the flush, because the length seen after the adapter returns would
        // not prove that the trim came first.
        lengthAtFlush = getLength();
    }

    std::vector<std::uint8_t> bytes;
    std::int64_t position = 0;
    int reads = 0;
    int writes = 0;
    int setLengths = 0;
    int flushes = 0;
    std::int64_t lengthAtFlush = -1;
    // A volume that raises instead of growing the file short.
    bool raiseWhenFull = false;

private:
    std::int64_t mMax;
};

// 32 MiB, far more than the few bytes written, so one extension covers the whole test.
constexpr std::int64_t kStep = 0x2000000;

} // namespace

TEST(PreextendingLfoStream, GrowsAheadAndTrimsBackOnDestruction)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>();
    {
        PreextendingLfoStream stream(inner, kStep);
        const char byte = 'x';
        EXPECT_EQ(stream.write(&byte, 1), 1);
        // The extension is counted from the end before the write: 0 + kStep here, although the
        // data then ends at 1.
        EXPECT_EQ(inner->getLength(), kStep);
        EXPECT_EQ(stream.getLength(), 1);
        EXPECT_TRUE(stream.isEof());
        // Further small writes stay within the extension.
        EXPECT_EQ(stream.write("yz", 2), 2);
        EXPECT_EQ(inner->setLengths, 1);
        EXPECT_EQ(stream.getLength(), 3);
        EXPECT_EQ(stream.getName(), u"data");
    }
    // The destructor cut the inner file from kStep back to the 3 bytes of data.
    ASSERT_EQ(inner->getLength(), 3);
    EXPECT_EQ(std::string(inner->bytes.begin(), inner->bytes.end()), "xyz");
}

// The medium gets the file at the end of its data, and the writer goes on
// where it was.
TEST(PreextendingLfoStream, FlushTrimsToTheDataFirstAndKeepsThePosition)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>();
    PreextendingLfoStream stream(inner, 4096);
    EXPECT_EQ(stream.write("abcdef", 6), 6);
    stream.setPos(2);
    ASSERT_EQ(inner->getLength(), 4096);
    stream.flushToMedium();
    EXPECT_EQ(inner->flushes, 1);
    EXPECT_EQ(inner->lengthAtFlush, 6);
    EXPECT_EQ(stream.getPos(), 2);
    // Trimming needs the inner position at 6, since setLength() cuts there, so the adapter has to
    // move it back to 2 afterwards.
    EXPECT_EQ(inner->getPos(), 2);
    EXPECT_EQ(stream.getLength(), 6);
    // A flush of a file at its data's end has nothing to trim.
    const int setLengths = inner->setLengths;
    stream.flushToMedium();
    EXPECT_EQ(inner->flushes, 2);
    EXPECT_EQ(inner->setLengths, setLengths);
    // Writes past the end grow ahead again.
    stream.setPos(6);
    EXPECT_EQ(stream.write("g", 1), 1);
    // The data ended at 6 before this write, hence 6 + 4096 and not 7 + 4096.
    EXPECT_EQ(inner->getLength(), 6 + 4096);
    EXPECT_EQ(stream.getLength(), 7);
}

TEST(PreextendingLfoStream, ReadsStopAtTheEndOfTheData)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>(100);
    PreextendingLfoStream stream(inner, 4096);
    stream.setPos(100);
    stream.write("abcdefghij", 10);
    ASSERT_EQ(inner->getLength(), 100 + 4096);
    char buffer[100];
    stream.setPos(stream.getLength() - 10);
    // The inner stream holds 4086 more bytes after the data, so it would fill the whole request of
    // 100. The adapter must clip it to the 10 bytes that belong to the file.
    EXPECT_EQ(stream.read(buffer, 100), 10);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(stream.read(buffer, 100), 0);
    EXPECT_TRUE(stream.isEof());
}

TEST(PreextendingLfoStream, AVolumeThatCannotGrowStopsExtension)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>(0, 1000);
    PreextendingLfoStream stream(inner, 4096);
    EXPECT_EQ(stream.write("a", 1), 1);
    // The inner file reached 1000 instead of 4096, and that shortfall switches extension off.
    EXPECT_TRUE(stream.isStopExtending());
    EXPECT_EQ(inner->setLengths, 1);
    std::vector<char> block(2000, 'b');
    stream.write(block.data(), 2000);
    EXPECT_EQ(inner->setLengths, 1) << "no extension tried again";
    EXPECT_EQ(stream.getLength(), 2001);
    // With no extension the physical end follows the data: 1 + 2000.
    EXPECT_EQ(stream.getPhysicalEnd(), 2001);
}

TEST(PreextendingLfoStream, AVolumeThatRaisesOnGrowingStopsExtensionAndKeepsTheData)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>(0, 1000);
    inner->raiseWhenFull = true;
    {
        PreextendingLfoStream stream(inner, 4096);
        EXPECT_EQ(stream.write("abc", 3), 3);
        EXPECT_TRUE(stream.isStopExtending());
        // The raise comes after the inner position was moved for growing; a position left there
        // would put "de" in the wrong place.
        EXPECT_EQ(stream.getPos(), 3);
        EXPECT_EQ(stream.write("de", 2), 2);
        EXPECT_EQ(inner->setLengths, 1) << "no extension tried again";
        EXPECT_EQ(stream.getLength(), 5);
    }
    EXPECT_EQ(std::string(inner->bytes.begin(), inner->bytes.end()), "abcde");
}

TEST(PreextendingLfoStream, MiddleWritesAndSetLength)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>(1000);
    {
        PreextendingLfoStream stream(inner, 4096);
        stream.setPos(10);
        stream.write("mid", 3);
        // Bytes 10 to 12 lie inside the existing 1000, so nothing has to grow.
        EXPECT_EQ(inner->setLengths, 0);
        EXPECT_EQ(stream.getLength(), 1000);
        EXPECT_EQ(stream.getPhysicalEnd(), 1000);

        stream.setPos(1000);
        stream.write("end", 3);
        ASSERT_EQ(inner->getLength(), 1000 + 4096);
        // Cut at the inner position: both ends meet, the destructor does nothing.
        stream.setPos(500);
        stream.setLength();
        EXPECT_EQ(stream.getLength(), 500);
        EXPECT_EQ(stream.getPhysicalEnd(), 500);
    }
    // One call for the extension and one for the cut at 500; a third would be a trim by the
    // destructor.
    EXPECT_EQ(inner->setLengths, 2);
    EXPECT_EQ(inner->getLength(), 500);
}

TEST(BinaryStreamLfoStream, PositionsGoToTheInnerStream)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>(4096);
    BinaryStreamLfoStream binary(inner);
    binary.seekFromEnd(-512);
    // 4096 - 512 = 3584, and 12 further on is 3596.
    EXPECT_EQ(inner->position, 3584);
    binary.seekFromCurrent(12);
    EXPECT_EQ(inner->position, 3596);
    EXPECT_EQ(binary.getPosition(), 3596);
    binary.setPosition(4);
    EXPECT_EQ(binary.write("abcd", 4), 4u);
    EXPECT_EQ(inner->position, 8);
    char back[4];
    binary.setPosition(4);
    EXPECT_EQ(binary.read(back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), "abcd");
    EXPECT_EQ(binary.getLength(), 4096);
}

TEST(AligningBufferLfoStream, ReadsAndWritesWholeBlocks)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>(8192);
    // Each byte holds its offset modulo 256, so a read from the wrong place shows: offset 700
    // holds 188.
    for (std::size_t i = 0; i < inner->bytes.size(); ++i)
        inner->bytes[i] = static_cast<std::uint8_t>(i);
    {
        AligningBufferLfoStream stream(inner, 512);
        stream.setPos(700);
        std::uint8_t buffer[10];
        EXPECT_EQ(stream.read(buffer, 10), 10);
        EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(700));
        // The caller stands at 710, but the inner stream was moved in whole blocks of 512.
        EXPECT_EQ(inner->position % 512, 0);
        stream.setPos(1030);
        stream.write("hello", 5);
        EXPECT_EQ(inner->bytes[1030], static_cast<std::uint8_t>(1030)) << "still buffered";
        EXPECT_EQ(stream.getPos(), 1035);
        EXPECT_EQ(stream.getLength(), 8192);
    }
    EXPECT_EQ(std::string(inner->bytes.begin() + 1030, inner->bytes.begin() + 1035), "hello");
}

TEST(AligningBufferLfoStream, SetLengthWritesBufferedBlocksThenCuts)
{
    auto inner = std::make_shared<LfoStreamAdaptersMemoryStream>();
    AligningBufferLfoStream stream(inner, 512);
    std::vector<char> data(700, 'd');
    stream.write(data.data(), 700);
    EXPECT_EQ(stream.getLength(), 700) << "buffered data counted";
    stream.setPos(600);
    stream.setLength();
    // 600 is no multiple of 512, so the cut has to use the caller's position and not the
    // block-aligned inner one. The buffered blocks must go out before it, or the inner file would
    // lack the data.
    ASSERT_EQ(inner->getLength(), 600);
    EXPECT_TRUE(std::all_of(inner->bytes.begin(), inner->bytes.end(), [](std::uint8_t b) { return b == 'd'; }));
    // The stream goes on from where the caller sees it.
    stream.write("tail", 4);
    stream.setLength();
    ASSERT_EQ(inner->getLength(), 604);
    EXPECT_EQ(std::string(inner->bytes.begin() + 600, inner->bytes.end()), "tail");
    EXPECT_TRUE(stream.isEof());
}
