// The portable library's buffers, sector device, timer, slot pools, bit
// arrays, values, texts, UUIDs and paths.
#include "Filesystem/AltFilesystem/imglib/common/ABitArray.h"
#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/APath.h"
#include "Filesystem/AltFilesystem/imglib/common/AStream.h"
#include "Filesystem/AltFilesystem/imglib/common/AUuid.h"
#include "Filesystem/AltFilesystem/imglib/common/AValue.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/common/LibraryIdentity.h"
#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"
#include "Filesystem/AltFilesystem/imglib/common/PlatformServices.h"
#include "Filesystem/AltFilesystem/imglib/common/Progress.h"
#include "Filesystem/AltFilesystem/imglib/common/SlotAllocator.h"
#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"
#include "Platform/Process.h"
#include "TestSupport/NtfsImageFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

// Takes any type whose write accepts an AMemoryStream and gives back the bytes it wrote.
std::vector<std::uint8_t> streamOf(const auto& thing)
{
    AMemoryStream stream;
    thing.write(stream);
    return stream.bytes();
}

TEST(ABufferTest, StreamFormAndBorrowedBuffers)
{
    const std::uint8_t three[] = {7, 8, 9};
    ABuffer buffer(three, 3, true, true);
    AMemoryStream out;
    EXPECT_EQ(buffer.writeTo(out), 7u);
    // The stream form is the size as a 32-bit little-endian word and then the bytes: 4 + 3 = 7,
    // which is also the count writeTo returns.
    EXPECT_EQ(out.bytes(), (std::vector<std::uint8_t>{3, 0, 0, 0, 7, 8, 9}));

    AMemoryStream in(out.bytes());
    std::uint32_t count = 0;
    ABuffer back(in, &count);
    // The reading constructor reports all it consumed, size word included. An empty buffer
    // therefore still counts 4.
    EXPECT_EQ(count, 7u);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(std::memcmp(back.data(), three, 3), 0);

    AMemoryStream empty(std::vector<std::uint8_t>{0, 0, 0, 0});
    ABuffer none(empty, &count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(none.size(), 0u);

    std::uint8_t outside[4] = {1, 2, 3, 4};
    ABuffer borrowed(outside, 4, false, false);
    // With both flags false the buffer works on the caller's own array: data() is its address, and
    // asking for 100 bytes leaves the size at 4.
    borrowed.setSize(100);
    EXPECT_EQ(borrowed.size(), 4u);
    EXPECT_EQ(borrowed.data(), outside);
}

TEST(ABufferTest, ShortStreamIsADeserializeError)
{
    // The size word claims far more than the stream holds.
    AMemoryStream in(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
    // Caught by hand because EXPECT_THROW can check the type but not the status. FAIL is reached
    // only if the constructor returns.
    try {
        ABuffer buffer(in);
        FAIL() << "a short stream was read";
    } catch (const AError& error) {
        EXPECT_EQ(error.status(), kErrorDeserialize);
    }
}

// A device whose failed reads throw, as the real back-ends do.
class FailingDevice : public NtfsTest::FileDevice {
public:
    using FileDevice::FileDevice;
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        // The flag comes from FileDevice, so a test can switch it on a live device. The check
        // stands before the base read, which leaves the request's buffer untouched on a refusal.
        if (failReads) {
            throw Tovra::Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("read refused"));
        }
        return FileDevice::handleRead(request);
    }
};

// Lets a test change the volume's read-only answer while a Disk is already using it.
class MarkedVolume : public NtfsTest::FileVolume {
public:
    using FileVolume::FileVolume;
    bool isReadOnly() const override { return readOnly; }
    bool readOnly = false;
};

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run side by side off each other's
        // file.
        path = std::filesystem::temp_directory_path() / ("imglib-disk-" + std::to_string(::getpid()));
        // Eight sectors of 512 bytes, numbered 0 to 7. The temporary stream closes the file before
        // the device is made over it.
        std::ofstream(path, std::ios::binary) << std::string(8 * 512, 'x');
        device = std::make_shared<FailingDevice>(path.string());
        volume = std::make_shared<MarkedVolume>(device);
    }
    // Runs before the members are destroyed, so the path is unlinked while the device still
    // exists, which POSIX allows even for an open file.
    void TearDown() override { std::filesystem::remove(path); }

    std::filesystem::path path;
    std::shared_ptr<FailingDevice> device;
    std::shared_ptr<MarkedVolume> volume;
};

TEST_F(DiskTest, TransfersAndTheirFailures)
{
    ::Disk disk(volume);
    EXPECT_EQ(disk.getSectorSize(), 512u);
    EXPECT_TRUE(disk.isWritable(0));
    std::vector<std::uint8_t> sector(512, 'y');
    // Sector 3 held 'x' from SetUp, so reading back 'y' shows that the write reached the file.
    disk.writeSectors(3, 1, sector.data());
    std::vector<std::uint8_t> back(512);
    disk.readSectors(3, 1, back.data());
    EXPECT_EQ(back, sector);

    // A failed read is an error, never the buffer's old bytes.
    device->failReads = true;
    try {
        disk.readSectors(2, 1, back.data());
        FAIL() << "a failed read succeeded";
    } catch (const AError& error) {
        EXPECT_EQ(error.status(), kErrorDiskRead);
        // The error also carries the sector that was asked for, not only a status.
        EXPECT_EQ(error.info().getUInt64(kKeySector), 2u);
    }
    device->failReads = false;
    device->failWrites = true;
    try {
        disk.writeSectors(2, 1, sector.data());
        FAIL() << "a failed write succeeded";
    } catch (const AError& error) {
        EXPECT_EQ(error.status(), kErrorDiskWrite);
    }
    // Past the end of the volume.
    device->failWrites = false;
    // Sector 8 is the first one after the eight in the file. Both failure flags are off by now, so
    // the error comes from the range alone.
    EXPECT_THROW(disk.readSectors(8, 1, back.data()), AError);

    // The same Disk said it was writable above, so it has to ask the volume anew rather than keep
    // an answer from its construction.
    volume->readOnly = true;
    EXPECT_FALSE(disk.isWritable(0));
    EXPECT_FALSE(disk.isWritable(7));
}

TEST(SlotAllocatorTest, HintAndScan)
{
    // Three slots of 16 bytes that lie next to each other, hence the offsets 16 and 32 below. A
    // full pool answers null.
    SlotAllocator pool(16, 3);
    auto* s0 = static_cast<std::uint8_t*>(pool.allocate());
    auto* s1 = static_cast<std::uint8_t*>(pool.allocate());
    auto* s2 = static_cast<std::uint8_t*>(pool.allocate());
    EXPECT_EQ(s1, s0 + 16);
    EXPECT_EQ(s2, s0 + 32);
    EXPECT_EQ(pool.allocate(), nullptr);
    pool.free(s1);
    EXPECT_EQ(pool.allocate(), s1);
    EXPECT_EQ(pool.peakUsed(), 3u);
    // Three slots and then s1 once more make 4; the call that returned null isn't counted. The
    // peak stays at 3, the size of the pool.
    EXPECT_EQ(pool.allocationCount(), 4u);

    pool.free(s2);
    pool.free(s0);
    // s0 was freed after s2 yet comes back first, so slots are not reused in the order they were
    // freed.
    EXPECT_EQ(pool.allocate(), s0);
    EXPECT_EQ(pool.allocate(), s2);

    // Two frees aimed at the same slot, one of them 3 bytes into it, lower the used count just
    // once, from 3 to 2.
    pool.free(s1 + 3);
    pool.free(s1);
    EXPECT_EQ(pool.usedCount(), 2u);
    int outside = 0;
    // An address that isn't in the pool changes nothing.
    pool.free(&outside);
    EXPECT_EQ(pool.usedCount(), 2u);
}

TEST(ABitArrayTest, CountsOnlyItsBits)
{
    // Bits count from the lowest one of each byte: 0xFF gives bits 0 to 7 and 0x03 bits 8 and 9.
    // The six spare bits of the second byte must not show up in count(0).
    const std::uint8_t bytes[] = {0xFF, 0x03};
    ABitArray bits(10, bytes);
    EXPECT_EQ(bits.count(1), 10);
    EXPECT_EQ(bits.count(0), 0);
    // Growing keeps the ten set bits and adds clear ones, so the count of ones holds.
    bits.resize(20);
    EXPECT_EQ(bits.count(1), 10);
    EXPECT_TRUE(bits.test(9));
    EXPECT_FALSE(bits.test(16));
    bits.set(19);
    // Bit 19 is in byte 19 / 8 = 2 at position 19 % 8 = 3, which is 0x08.
    EXPECT_EQ(bits.bytes()[2], 0x08);
    ABitArray copy;
    copy = bits;
    EXPECT_EQ(copy.size(), 20);
    EXPECT_EQ(copy.count(1), 11);
    copy.fill(0);
    // 20 and not 24: the four spare bits of the third byte are left out.
    EXPECT_EQ(copy.count(0), 20);
}

TEST(MicrosecondTimerTest, ElapsedPeriodsAdvanceTheMarkByWholePeriods)
{
    MicrosecondTimer timer;
    timer.start(7);
    // The mark to which the later checks are tied: elapsed periods are counted from this returned
    // time.
    const std::uint64_t begin = timer.waitNext();
    EXPECT_GE(timer.now(), begin);
    // Two and a half periods and more: whole periods are counted and the
    // rest carries over.
    while (timer.now() < begin + 17) {
    }
    const std::uint64_t n = timer.elapsedPeriods();
    // Only a lower bound, since the process may be held up for longer than the 17 microseconds of
    // the loop.
    EXPECT_GE(n, 2u);
    // The mark moves by whole periods and not to the current time. With n = 2 it stands at begin +
    // 14, the 3 microseconds left count towards the next period, and the next wait ends at begin +
    // 21 or later.
    EXPECT_EQ(timer.mark(), begin + n * 7);
    EXPECT_GE(timer.waitNext(), begin + n * 7 + 7);
}

TEST(PlatformServicesTest, DeviceNamesAndNumbers)
{
    struct Case {
        const char* device;
        std::uint32_t partition;
        const char* name;
    };
    // The parent directory decides the joint: "p" under cciss and ida, "/part" under discs, and
    // nothing for a plain name. Partition 0 gives the device name unchanged.
    for (const Case& c : {Case{"/dev/cciss/c0d0", 2, "/dev/cciss/c0d0p2"}, Case{"/dev/ida/c0d1", 1, "/dev/ida/c0d1p1"},
                          Case{"/dev/discs/disc0", 1, "/dev/discs/disc0/part1"}, Case{"/dev/sda", 3, "/dev/sda3"},
                          Case{"/dev/cciss/c0d0", 0, "/dev/cciss/c0d0"}, Case{"/dev/sda", 0, "/dev/sda"}}) {
        EXPECT_EQ(PartitionDeviceName(c.device, c.partition), c.name) << c.device;
    }
    std::uint32_t n = 0;
    EXPECT_EQ(TrailingNumber("/dev/sda12", n), 12u);
    EXPECT_EQ(TrailingNumber("/dev/sda", n), 0u);
    // The first character is never taken as part of the number, so a text made of digits alone
    // loses it: "123" gives 23.
    EXPECT_EQ(TrailingNumber("123", n), 23u);
    EXPECT_EQ(ByteSwap32(0x11223344), 0x44332211u);
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    GetMemoryStatus(total, available);
    // The figures depend on the machine, so only their relation is checked.
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
}

TEST(PlatformServicesTest, PrivilegeAnswersAsTheAccountHoldsIt)
{
    EXPECT_TRUE(EnablePrivilege("SeBackupPrivilege", 1));
    EXPECT_TRUE(Tovra::Platform::isPrivilegeEnabled("SeBackupPrivilege"));
    // The answer follows what the account holds: the same call that succeeded above must now fail.
    Tovra::Platform::setPrivilegeHeld("SeBackupPrivilege", false);
    EXPECT_FALSE(EnablePrivilege("SeBackupPrivilege", 1));
    // Puts the held state back, since it lies outside the test and would carry over to later ones.
    Tovra::Platform::setPrivilegeHeld("SeBackupPrivilege", true);
    EXPECT_FALSE(EnablePrivilege("NoSuchPrivilege", 1));
}

TEST(AValueTest, TextsAndStreamSizes)
{
    // 18 bytes make the dump below break into a full row of 16 and a second row of 2.
    auto buffer = std::make_unique<ABuffer>(18u);
    for (std::uint32_t i = 0; i < 18; ++i) {
        buffer->data()[i] = static_cast<std::uint8_t>(i);
    }
    struct Case {
        AValue value;
        const char* text;
        std::uint32_t streamSize;
    };
    // Stream sizes are the payload and one byte more: 2 for a bool, 9 for 64 bits. Text and buffer
    // add a 4-byte length, so "a note" takes 1 + 4 + 6 = 11. Values of 32 bits or less print as
    // signed 32-bit numbers, hence -1 for 0xFFFFFFFF, while 64-bit ones print unsigned. The
    // floating-point cases are exact ties that round to the even digit: 2.25 to 2.2, and 35 to
    // 4e+01 at one digit.
    Case cases[] = {
        {AValue::ofBool(true), "true", 2},
        {AValue::ofBool(false), "false", 2},
        {AValue::ofInt8(-1), "-1 (0xffffffff)", 2},
        {AValue::ofInt16(-2), "-2 (0xfffffffe)", 3},
        {AValue::ofInt32(-3), "-3 (0xfffffffd)", 5},
        {AValue::ofUInt32(0xFFFFFFFF), "-1 (0xffffffff)", 5},
        {AValue::ofInt64(-1), "18446744073709551615 (0xffffffffffffffff)", 9},
        {AValue::ofUInt64(255), "255 (0xff)", 9},
        {AValue::ofUInt8(200), "200 (0xc8)", 2},
        {AValue::ofUInt16(40000), "40000 (0x9c40)", 3},
        {AValue::ofFloat(2.25f), "2.2", 5},
        {AValue::ofDouble(35.0), "4e+01", 9},
        {AValue::ofText("a note"), "a note", 11},
        {AValue::ofBuffer(std::move(buffer)),
         "18 (0x12) bytes:\n 0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n 0010: 10 11", 23},
    };
    for (const Case& c : cases) {
        // appendText adds to what is there, so each case starts with a fresh string.
        std::string text;
        c.value.appendText(text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(c.value.streamSize(), c.streamSize) << c.text;
        const auto bytes = streamOf(c.value);
        EXPECT_EQ(bytes.size(), c.streamSize) << c.text;
        AMemoryStream in(bytes);
        // Starts as a default value and takes its type as well as its contents from the stream;
        // the text must then be the same as before.
        AValue back;
        EXPECT_EQ(back.read(in), c.streamSize);
        std::string again;
        back.appendText(again);
        EXPECT_EQ(again, c.text);
    }
}

class CountingProgress : public Progress {
public:
    // Records what update passes on and returns the answer the test has set, so a test can follow
    // a value both ways through Progress.
    int report(float p, std::uint64_t elapsed, std::uint64_t left, std::int64_t r, const char* context) override
    {
        percent = p;
        remaining = left;
        lastContext = context;
        return answer;
    }
    void message(const char*) override {}
    void flagChanged(std::uint8_t flag, std::intptr_t, std::intptr_t) override { ++changes; }

    // The starting values are ones the tests don't expect, so a 0 seen later proves that report
    // was called.
    float percent = -1;
    std::uint64_t remaining = 99;
    std::string lastContext;
    int answer = 0;
    int changes = 0;
};

TEST(ProgressTest, UpdatesAndFlags)
{
    CountingProgress progress;
    // No total is set yet, so there is nothing to divide by: percentage and remaining time are
    // reported as 0, but 500 is still stored as the current position.
    EXPECT_EQ(progress.update(500, "copying"), 0);
    EXPECT_EQ(progress.percent, 0.0f);
    EXPECT_EQ(progress.remaining, 0u);
    progress.setTotal(1000);
    progress.answer = 1;
    // kStoredCurrent keeps the stored 500, which against the total of 1000 gives 50 percent. The 1
    // that comes back is the return value of report.
    EXPECT_EQ(progress.update(Progress::kStoredCurrent, "again"), 1);
    EXPECT_FLOAT_EQ(progress.percent, 50.0f);
    EXPECT_EQ(progress.current(), 500u);
    EXPECT_EQ(progress.lastContext, "again");
    // Within ten seconds of the last sample the rate holds.
    EXPECT_EQ(progress.rate(), 0);
    progress.setFlag(1, 0, 0);
    // Setting the value the flag already has doesn't call flagChanged, so one change is counted
    // and not two.
    progress.setFlag(1, 0, 0);
    EXPECT_EQ(progress.changes, 1);
    EXPECT_EQ(progress.flag(), 1);
}

TEST(TextHelpersTest, DurationsAndSizes)
{
    struct Duration {
        std::uint32_t seconds;
        bool compact;
        const char* text;
    };
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The compact form pads minutes only after
    // an hour; the long form drops the seconds once there are minutes. Ten hours, 36000 seconds,
    // give the waiting text instead of a duration.
    for (const Duration& d :
         {Duration{3725, true, "1:02:05"}, Duration{125, true, "2:05"}, Duration{5, true, "0:05"},
          Duration{3725, false, "1 hour 2 minutes"}, Duration{7260, false, "2 hours 1 minute"},
          Duration{60, false, "1 minute"}, Duration{1, false, "1 second"}, Duration{0, false, "0 seconds"},
          Duration{36000, false, "calculating..."}}) {
        EXPECT_EQ(FormatDuration(d.seconds, d.compact), d.text) << d.seconds;
    }
    EXPECT_EQ(FormatMinutesSeconds(2, 5), "2 minutes");
    EXPECT_EQ(FormatHoursMinutesSeconds(1, 2, 5), "1 hour 2 minutes");

    struct Size {
        std::uint64_t bytes;
        const char* text;
    };
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, stays in KB as
    // 1023.999 and prints as 1024.00.
    for (const Size& s : {Size{1023, "1023.00 B"}, Size{1024, "1.00 KB"}, Size{1048575, "1024.00 KB"},
                          Size{1048576, "1.00 MB"}, Size{1073741824, "1.00 GB"}, Size{1099511627776, "1.00 TB"}}) {
        EXPECT_EQ(FormatByteSize(s.bytes, "%.2f %s"), s.text) << s.bytes;
    }
}

TEST(TextHelpersTest, NumbersAndHex)
{
    EXPECT_EQ(ParseUnsigned32(nullptr, 10), 0u);
    // Parsing stops at the first character that isn't a digit of the base and keeps what it has.
    EXPECT_EQ(ParseUnsigned32("123abc", 10), 123u);
    // A 0x prefix wins over the base passed in: 1F is read as hexadecimal, 31, although 10 was
    // given.
    EXPECT_EQ(ParseUnsigned32("0x1Fz", 10), 31u);
    EXPECT_EQ(ParseUnsigned32("ff", 16), 255u);
    EXPECT_EQ(ParseUnsigned64("0X10000000000", 10), 0x10000000000u);
    // The second argument is the least number of digits, filled with zeros; with 0 the value zero
    // still prints one digit.
    EXPECT_EQ(UnsignedToHexText(0xAB, 4), "0x00ab");
    EXPECT_EQ(Unsigned64ToHexText(0, 0), "0x0");
    EXPECT_EQ(Unsigned64ToDecimalText(0), "0");
    const std::uint8_t bytes[] = {0xDE, 0xAD, 0x00, 0x01};
    EXPECT_EQ(BytesToHexText(bytes, 4), "dead0001");
    // A length of -1 means up to the first zero byte, so the third byte ends the text after DE AD.
    EXPECT_EQ(BytesToHexText(bytes, -1), "dead");
    EXPECT_EQ(HexTextToBytes("dead"), "\xde\xad");
    EXPECT_TRUE(IsNumberText("0x1aF"));
    // An empty text holds no character that could be refused and so counts as a number; callers
    // that need a digit must check for that themselves.
    EXPECT_TRUE(IsNumberText(""));
    EXPECT_FALSE(IsNumberText("12a"));
    // 1 is the zeroth power of any base. Base 0 is answered with false and not divided by.
    EXPECT_TRUE(IsPowerOf(1, 3));
    EXPECT_TRUE(IsPowerOf(4096, 2));
    EXPECT_FALSE(IsPowerOf(24, 2));
    EXPECT_FALSE(IsPowerOf(8, 0));
    EXPECT_EQ(AbsoluteValue(-5), 5u);
    char buffer[4];
    // Four bytes hold three digits and the terminator. 1234 would need five, and the result is
    // then -1, not the length snprintf would give.
    EXPECT_EQ(BoundedPrint(buffer, sizeof buffer, "%d", 123), 3);
    EXPECT_EQ(BoundedPrint(buffer, sizeof buffer, "%d", 1234), -1);
}

TEST(TextHelpersTest, WildcardsAndComparisons)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The pattern has to cover the whole text. A star may stand for nothing, a question mark needs
    // exactly one character. "f*e*t" fits "fileset" with the stars taking "il" and "se".
    for (const Case& c : {Case{"a*", "abc", true}, Case{"ab", "abc", false}, Case{"abc", "abc", true},
                          Case{"abcd", "abc", false}, Case{"a?c", "abc", true}, Case{"*", "", true},
                          Case{"*.txt", "file.txt", true}, Case{"*.txt", "file.txt2", false},
                          Case{"f*e*t", "fileset", true}, Case{"?", "", false}}) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
    }
    EXPECT_TRUE(WildcardMatchNoCase("A*C", "abc"));
    EXPECT_FALSE(WildcardMatch("A*C", "abc"));
    EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0);
    // Holds only after folding case: as plain bytes 'a' (97) comes after 'B' (66).
    EXPECT_LT(CompareNoCase("a", "B"), 0);
    EXPECT_EQ(WideCompareNoCase(u"abc", u"ABC"), 0);
    EXPECT_NE(WideCompare(u"abc", u"ABC"), 0);
    EXPECT_EQ(WideCompareN(u"abcd", u"abcx", 3), 0);
    EXPECT_EQ(WideLength(u"four"), 4u);
}

TEST(TextHelpersTest, ShortNames)
{
    // The 8.3 rule: up to eight characters, then at most one dot with one to three more. The two
    // dot entries are let through although they have no base name.
    for (const char* name : {"FILE.TXT", "A", "12345678.ABC", ".", ".."}) {
        EXPECT_TRUE(IsShortName(name)) << name;
    }
    // Each name breaks one rule, among them nine characters before the dot, a second dot, a dot
    // with nothing after or before it, four characters of extension, a forbidden character, and no
    // name at all.
    for (const char* name : {"FILENAME9.TXT", "A.B.C", "NAME.", "A+B", ".HIDDEN", "FILE.TEXT", "A B", "A\"B", ""}) {
        EXPECT_FALSE(IsShortName(name)) << name;
    }
    EXPECT_TRUE(APath("C:\\DOS\\FILE.TXT").isShortNamePath());
    EXPECT_FALSE(APath("C:\\DOS\\LONGFILENAME.TXT").isShortNamePath());
}

// The clock source is a plain function that can't carry state, so the time it returns is kept here
// for the test to move.
std::uint64_t gClock = 0;
std::uint64_t fixedClock()
{
    return gClock;
}

TEST(AUuidTest, VersionOneFieldsTicksAndClockSequence)
{
    gClock = 0x01D9000000000000;
    AUuidClock::setSource(fixedClock);
    AUuid first;
    first.generate();
    AUuid second;
    second.generate();
    // The clock stands still between the two calls, so the generator itself must move the time on
    // by one tick to keep the values different.
    EXPECT_EQ(second.timeLow, first.timeLow + 1);
    // The top four bits hold the version, 1, and the top two bits of the clock sequence byte are
    // the variant, binary 10.
    EXPECT_EQ(first.timeHiAndVersion >> 12, 1);
    EXPECT_EQ(first.clockSeqHiAndReserved & 0xC0, 0x80);
    EXPECT_NE(first.node[0] & 0x80, 0);
    EXPECT_EQ(first.node, second.node);
    // A clock that goes backwards could repeat earlier times, so the generator has to change the
    // clock sequence.
    gClock -= 100;
    AUuid back;
    back.generate();
    // The sequence has 14 bits: six from the high byte, below the two variant bits, and eight from
    // the low byte.
    const auto sequence = [](const AUuid& u) { return (u.clockSeqHiAndReserved & 0x3F) << 8 | u.clockSeqLow; };
    // The next sequence number, which wraps round to 1 and skips 0: 0x3FFF + 1 leaves 0 under the
    // mask, so 1 is expected.
    EXPECT_EQ(sequence(back), (sequence(first) + 1) & 0x3FFF ? (sequence(first) + 1) & 0x3FFF : 1);
    // The source belongs to the class and not to one object, so it is cleared before later tests
    // can draw from the stopped clock.
    AUuidClock::setSource(nullptr);

    const AUuid fixed(0x01234567, 0x89ab, 0x1def, 0x80, 0x01, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(fixed.toText(), "01234567-89ab-1def-8001-801122334455");
    EXPECT_TRUE(fixed.equals(fixed));
    EXPECT_TRUE(fixed.notGreater(fixed));
    AUuid bigger = fixed;
    // Only the last byte differs, so the comparison must go through all the fields before it can
    // tell the two apart.
    bigger.node[5] = 0x56;
    EXPECT_TRUE(fixed.notGreater(bigger));
    EXPECT_FALSE(bigger.notGreater(fixed));
    EXPECT_TRUE(fixed.notEquals(bigger));
    const auto bytes = fixed.bytes();
    AMemoryStream in(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    AUuid read;
    read.read(in);
    EXPECT_TRUE(read.equals(fixed));
    read.clear();
    EXPECT_EQ(read.toText(), "00000000-0000-0000-0000-000000000000");
}

TEST(ARandomTest, LinearCongruenceModuloTenToTheEighth)
{
    // The second argument is the starting state. next multiplies it by 31415821, adds 1 and
    // returns the state divided by 10^8.
    ARandom random(65535, 1);
    // 1 * 31415821 + 1.
    EXPECT_FLOAT_EQ(random.next(), 0.31415822f);
    EXPECT_EQ(random.state(), 31415822u);
    // 31415822 * 31415821 + 1 mod 10^8.
    random.next();
    // The product is about 9.9 * 10^14 and needs 64-bit arithmetic; only the remainder fits the
    // 32-bit state.
    EXPECT_EQ(random.state(), static_cast<std::uint32_t>((31415822ull * 31415821ull + 1) % 100000000ull));
}

TEST(APathTest, Parsing)
{
    struct Case {
        const char* text;
        char drive;
        bool absolute;
        bool unc;
        std::vector<std::string> components;
        const char* directory;
        const char* full;
    };
    // Both kinds of slash come out as forward slashes and runs of them as one. Two at the very
    // start make a UNC path, two after a drive don't. "D:rel" has a drive but is relative, so its
    // directory is "D:" without a slash.
    const Case cases[] = {
        {"C:\\dir\\file.txt", 'C', true, false, {"dir", "file.txt"}, "C:/dir/", "C:/dir/file.txt"},
        {"\\\\server\\share", 0, true, true, {"server", "share"}, "//server/", "//server/share"},
        {"C:\\\\x", 'C', true, false, {"x"}, "C:/", "C:/x"},
        {"a//b///c", 0, false, false, {"a", "b", "c"}, "a/b/", "a/b/c"},
        {"/", 0, true, false, {}, "/", "/"},
        {"D:rel", 'D', false, false, {"rel"}, "D:", "D:rel"},
    };
    for (const Case& c : cases) {
        APath path(c.text);
        EXPECT_EQ(path.drive(), c.drive) << c.text;
        EXPECT_EQ(path.isAbsolute(), c.absolute) << c.text;
        EXPECT_EQ(path.isUnc(), c.unc) << c.text;
        EXPECT_EQ(path.componentList(), c.components) << c.text;
        EXPECT_STREQ(path.directoryText(), c.directory) << c.text;
        EXPECT_STREQ(path.fullText(), c.full) << c.text;
    }
    APath path(u"C:\\dir\\file.txt");
    EXPECT_STREQ(path.extension(), "txt");
    EXPECT_STREQ(path.driveText(), "C:");
    EXPECT_STREQ(path.fileName(), "file.txt");
    // The new extension may come with or without its dot. An empty one removes the dot too, after
    // which extension() is null and not "".
    path.setExtension("tov");
    EXPECT_STREQ(path.fileName(), "file.tov");
    path.setExtension(".a");
    EXPECT_STREQ(path.fileName(), "file.a");
    path.setExtension("");
    EXPECT_STREQ(path.fileName(), "file");
    EXPECT_EQ(path.extension(), nullptr);
    // A name that is all extension still has one, while a dot with nothing after it counts as
    // none.
    EXPECT_STREQ(APath(".profile").extension(), "profile");
    EXPECT_EQ(APath("name.").extension(), nullptr);
    APath none("rel");
    EXPECT_EQ(none.driveText(), nullptr);
    none.append("more");
    // An empty component is ignored, so no slash is left at the end.
    none.append("", 0);
    EXPECT_STREQ(none.fullText(), "rel/more");
    EXPECT_EQ(APath("/").fileName(), nullptr);
}

TEST(LibraryIdentityTest, RevisionAndBuildTexts)
{
    // The revision number comes up again in both texts and the build year in the longer one, so
    // the four answers have to change together.
    EXPECT_EQ(LibraryRevision(), 8785u);
    EXPECT_EQ(LibraryBuildYear(), 2007u);
    EXPECT_EQ(LibraryVersionText(), "6.9 (8785)");
    EXPECT_EQ(LibraryRevisionText(), "8785 (deblease? build, Fri Nov 23 08:28:13 NZDT 2007)");
}

} // namespace
