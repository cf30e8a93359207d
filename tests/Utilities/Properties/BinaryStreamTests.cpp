#include "PropertiesTestSupport.h"

#include "Core/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using namespace Tovra::Utilities;
using namespace PropertiesTest;

TEST(BinaryStreamSerialiserTest, IntegersAreLittleEndianByteForByte)
{
    BinaryStreamMemory stream;
    BinaryStreamSerialiserSimple out(stream);
    out.writeUInt8(0xA1);
    out.writeUInt16(0x1234);
    out.writeInt16(-2);
    out.writeUInt32(0x89ABCDEF);
    out.writeInt32(-3);
    out.writeUInt64(0x0102030405060708ull);
    out.writeInt64(-4);
    const Bytes expected = {0xA1, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xCD, 0xAB, 0x89, 0xFD, 0xFF, 0xFF, 0xFF,
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                            0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytesOf(stream), expected);

    stream.setPosition(0);
    RecordingDeserialiser in(stream);
    EXPECT_EQ(in.readUInt8(), 0xA1);
    EXPECT_EQ(in.readUInt16(), 0x1234);
    EXPECT_EQ(in.readInt16(), -2);
    EXPECT_EQ(in.readUInt32(), 0x89ABCDEFu);
    EXPECT_EQ(in.readInt32(), -3);
    EXPECT_EQ(in.readUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(static_cast<std::int64_t>(in.readUInt64()), -4);
    EXPECT_EQ(in.shortReads + in.formatErrors, 0);
}

TEST(BinaryStreamSerialiserTest, CheckedLengthEncodings)
{
    struct Case {
        std::uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}},
        {65535, {0xFF, 0xFF, 0x00, 0x00}},
        {65536, {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        BinaryStreamMemory stream;
        BinaryStreamSerialiserSimple out(stream);
        out.writeCheckedLength(c.value);
        EXPECT_EQ(bytesOf(stream), c.bytes) << c.value;

        stream.setPosition(0);
        RecordingDeserialiser in(stream);
        EXPECT_EQ(in.readCheckedLength(), c.value);
        EXPECT_EQ(in.formatErrors, 0);
        EXPECT_EQ(stream.getPosition(), static_cast<std::int64_t>(c.bytes.size()));
    }
}

TEST(BinaryStreamDeserialiserTest, MalformedValuesCallTheFormatHook)
{
    {
        const Bytes bytes = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
        BinaryStreamMemory stream(bytes.data(), bytes.size());
        RecordingDeserialiser in(stream);
        EXPECT_EQ(in.readCheckedLength(), 65536u);
        EXPECT_EQ(in.formatErrors, 1);
        EXPECT_EQ(in.shortReads, 0);
    }
    {
        const Bytes bytes = {0, 1, 2};
        BinaryStreamMemory stream(bytes.data(), bytes.size());
        RecordingDeserialiser in(stream);
        EXPECT_FALSE(in.readBool());
        EXPECT_TRUE(in.readBool());
        EXPECT_EQ(in.formatErrors, 0);
        EXPECT_TRUE(in.readBool());
        EXPECT_EQ(in.formatErrors, 1);
    }
}

TEST(BinaryStreamDeserialiserTest, ShortReadCallsTheHookOnceAndZeroFills)
{
    const Bytes bytes = {0x34, 0x12};
    BinaryStreamMemory stream(bytes.data(), bytes.size());
    RecordingDeserialiser in(stream);
    EXPECT_EQ(in.readUInt32(), 0x1234u);
    EXPECT_EQ(in.shortReads, 1);
    EXPECT_EQ(in.readUInt8(), 0);
    EXPECT_EQ(in.shortReads, 2);
}

TEST(BinaryStreamMemoryTest, OwnedBufferGrowsByDoubling)
{
    BinaryStreamMemory stream(128);
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(stream.write(data.data(), data.size()), 300u);
    EXPECT_EQ(stream.capacity(), 512u);
    EXPECT_EQ(stream.size(), 300u);
    EXPECT_EQ(bytesOf(stream), data);

    // Capacity 0 still makes a usable stream.
    BinaryStreamMemory tiny(0);
    EXPECT_EQ(tiny.capacity(), 1u);
    EXPECT_EQ(tiny.write(data.data(), 5), 5u);
    EXPECT_EQ(tiny.capacity(), 8u);
}

TEST(BinaryStreamMemoryTest, CallersBufferTakesOnlyItsSize)
{
    std::uint8_t buffer[10] = {};
    BinaryStreamMemory stream(static_cast<void*>(buffer), sizeof buffer);
    RecordingSerialiser out(stream);
    const Bytes data(16, 0x5A);
    out.writeBytes(data.data(), 16);
    EXPECT_EQ(out.shortWrites, 1);
    EXPECT_EQ(stream.getPosition(), 10);
    EXPECT_EQ(stream.size(), 10u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(10, 0x5A));
    EXPECT_EQ(stream.write(data.data(), 1), 0u);
}

TEST(BinaryStreamMemoryTest, ReadOnlyStreamAcceptsNoWrites)
{
    const std::uint8_t buffer[4] = {1, 2, 3, 4};
    BinaryStreamMemory stream(static_cast<const void*>(buffer), sizeof buffer);
    const std::uint8_t byte = 9;
    EXPECT_EQ(stream.write(&byte, 1), 0u);
    std::uint8_t got[4] = {};
    EXPECT_EQ(stream.read(got, 4), 4u);
    EXPECT_EQ(std::memcmp(got, buffer, 4), 0);
}

TEST(BinaryStreamMemoryTest, Positioning)
{
    BinaryStreamMemory stream;
    Bytes data(24);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    stream.write(data.data(), data.size());

    stream.seekFromEnd(-4);
    EXPECT_EQ(stream.getPosition(), 20);
    std::uint8_t last[4] = {};
    EXPECT_EQ(stream.read(last, 4), 4u);
    EXPECT_EQ(Bytes(last, last + 4), Bytes({21, 22, 23, 24}));
    EXPECT_EQ(stream.read(last, 4), 0u);

    stream.setPosition(2);
    stream.seekFromCurrent(3);
    EXPECT_EQ(stream.getPosition(), 5);

    // Past the end: reads deliver nothing; a write moves the end, and the
    // skipped bytes of an owned buffer are zero.
    stream.setPosition(30);
    EXPECT_EQ(stream.read(last, 1), 0u);
    const std::uint8_t byte = 0xEE;
    EXPECT_EQ(stream.write(&byte, 1), 1u);
    EXPECT_EQ(stream.getLength(), 31);
    EXPECT_EQ(stream.getBuffer()[27], 0);
    EXPECT_EQ(stream.getBuffer()[30], 0xEE);

    stream.setLength(10);
    EXPECT_EQ(stream.getLength(), 10);
    stream.setLength(1u << 30); // kept within the capacity
    EXPECT_EQ(stream.size(), stream.capacity());
    stream.clear();
    EXPECT_EQ(stream.getLength(), 0);
    EXPECT_EQ(stream.getPosition(), 0);
}

TEST(BinaryStreamMemoryTest, NegativePositionReadsAndWritesNothing)
{
    std::uint8_t guard[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    BinaryStreamMemory stream(static_cast<void*>(guard + 4), 4);
    stream.setPosition(-4);
    std::uint8_t got[4] = {};
    EXPECT_EQ(stream.read(got, 4), 0u);
    EXPECT_EQ(Bytes(got, got + 4), Bytes(4, 0));
    const std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream.write(data, 4), 0u);
    EXPECT_EQ(Bytes(guard, guard + 8), Bytes({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    EXPECT_EQ(stream.getPosition(), -4);

    // The same for an owned stream (no growth towards negative offsets).
    BinaryStreamMemory owned;
    owned.seekFromCurrent(-1);
    EXPECT_EQ(owned.write(data, 4), 0u);
    EXPECT_EQ(owned.size(), 0u);

    // A deserialiser sees a short read there.
    stream.seekFromEnd(-8);
    RecordingDeserialiser in(stream);
    EXPECT_EQ(in.readUInt32(), 0u);
    EXPECT_EQ(in.shortReads, 1);
}

TEST(BinaryStreamStringTest, EmptyStringIsOnlyItsLength)
{
    BinaryStreamMemory stream;
    BinaryStreamSerialiserSimple out(stream);
    out.writeUcs2String(u"");
    EXPECT_EQ(bytesOf(stream), Bytes({0, 0, 0, 0}));
    out.writeUInt8(0x77);

    stream.setPosition(0);
    RecordingDeserialiser in(stream);
    std::u16string text = u"old";
    in.readUcs2String(text);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(stream.getPosition(), 4);
    EXPECT_EQ(in.readUInt8(), 0x77);
}

TEST(BinaryStreamStringTest, StringsTravelAsUtf8)
{
    BinaryStreamMemory stream;
    BinaryStreamSerialiserSimple out(stream);
    out.writeUcs2String(u"A\u00E9\u20AC");
    out.writeUcs2String(u"xy");
    const Bytes expected = {6, 0, 0, 0, 'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 2, 0, 0, 0, 'x', 'y'};
    EXPECT_EQ(bytesOf(stream), expected);

    stream.setPosition(0);
    RecordingDeserialiser in(stream);
    std::u16string text;
    in.readUcs2String(text);
    EXPECT_EQ(text, u"A\u00E9\u20AC");
    in.readUcs2String(text); // shorter than the scratch buffer
    EXPECT_EQ(text, u"xy");
    EXPECT_EQ(in.shortReads + in.formatErrors, 0);

    // A long string takes the checked form.
    BinaryStreamMemory big;
    BinaryStreamSerialiserSimple bigOut(big);
    bigOut.writeUcs2String(std::u16string(70000, u'z'));
    EXPECT_EQ(big.size(), 8u + 70000u);
    big.setPosition(0);
    RecordingDeserialiser bigIn(big);
    bigIn.readUcs2String(text);
    EXPECT_EQ(text, std::u16string(70000, u'z'));
    EXPECT_EQ(bigIn.formatErrors, 0);
}

TEST(BinaryStreamStringTest, LengthBeyondTheDataIsReportedWithoutBufferingIt)
{
    // Checked length 0xFFFFFFF0 with a valid complement, then 3 bytes.
    const Bytes bytes = {0xF0, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
    BinaryStreamMemory stream(bytes.data(), bytes.size());
    RecordingDeserialiser in(stream);
    std::u16string text;
    in.readUcs2String(text);
    EXPECT_EQ(in.shortReads, 1);
    EXPECT_EQ(text, u"abc");
    EXPECT_EQ(stream.getPosition(), 11);

    stream.setPosition(0);
    ThrowingDeserialiser strict(stream);
    EXPECT_THROW(strict.readUcs2String(text), DamageReport);
}

TEST(BinaryStreamDeserialiserTest, SkipMovesThePosition)
{
    const Bytes bytes = {1, 2, 3, 4, 5};
    BinaryStreamMemory stream(bytes.data(), bytes.size());
    RecordingDeserialiser in(stream);
    in.skip(3);
    EXPECT_EQ(in.readUInt8(), 4);
    in.skip(-2);
    EXPECT_EQ(in.readUInt8(), 3);
}

TEST(BinaryStreamSerialiserTest, LengthsTakeFourOrEightBytes)
{
    struct Case {
        std::uint64_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {65535, {0xFF, 0xFF, 0x00, 0x00}},
        {65536, {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE, 0xFF}},
        {70000, {0x70, 0x11, 0x01, 0x00, 0x8F, 0xEE, 0xFE, 0xFF}},
        {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        BinaryStreamMemory stream;
        BinaryStreamSerialiserSimple out(stream);
        out.writeLength(c.value);
        EXPECT_EQ(bytesOf(stream), c.bytes) << c.value;
    }

    // Beyond 32 bits the reader would take the low half for the whole length.
    for (std::uint64_t value : {0x100000000ull, 0x100000005ull, ~0ull}) {
        BinaryStreamMemory stream;
        RecordingSerialiser out(stream);
        EXPECT_THROW(out.writeLength(value), Tovra::Core::XRuntimeGeneric) << value;
        EXPECT_EQ(stream.size(), 0u);
    }

    BinaryStreamMemory stream;
    BinaryStreamSerialiserSimple out(stream);
    out.writeString(u"abc");
    out.writeString(u"");
    EXPECT_EQ(bytesOf(stream), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}));
}

TEST(BinaryStreamSerialiserTest, SimpleSerialiserRaisesOnAShortWrite)
{
    std::uint8_t buffer[10] = {};
    BinaryStreamMemory stream(static_cast<void*>(buffer), sizeof buffer);
    BinaryStreamSerialiserSimple out(stream);
    out.writeUInt64(0x0807060504030201ull);
    try {
        out.writeUInt32(0xDDCCBBAA);
        FAIL() << "a short write went unnoticed";
    } catch (const Tovra::Core::XRuntimeGeneric& error) {
        std::ostringstream text;
        error.describe(text);
        EXPECT_NE(text.str().find("Short write"), std::string::npos) << text.str();
    }
    // What the stream took stays written.
    EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB}));

    // A serialiser with a hook of its own is told once per call and goes on.
    BinaryStreamMemory full(static_cast<void*>(buffer), 2);
    RecordingSerialiser recording(full);
    recording.writeUInt32(1);
    recording.writeUInt16(2);
    EXPECT_EQ(recording.shortWrites, 2);
}

} // namespace
