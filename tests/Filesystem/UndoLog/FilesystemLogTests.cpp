/*
 * Tests the undo log down to its byte layout, writing through a log over a memory store and then
 * inspecting or altering the stored bytes. A log is mounted, a transaction is started and actions
 * are added, each one a 32-byte head followed by its data. Reading back goes through a second log
 * made from the same bytes, so what it reports comes from the stored form. Damage, truncation and
 * full stores are then applied to see which step notices: the check, the mount or the reading of a
 * single action.
 */
#include "Core/ByteOrder.h"
#include "Filesystem/UndoLog/FilesystemLog.h"
#include "FilesystemTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Tovra::Filesystem;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;
using Tovra::Core::storeLittleEndian32;
using Tovra::Core::storeLittleEndian64;

namespace {

// zlib's crc32 already inverts its result at the end, and the ~ undoes that last step. For zero
// bytes crc32 gives 0, so this gives 0xFFFFFFFF.
std::uint32_t complementedCrc(const std::uint8_t* data, std::size_t length)
{
    return ~static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

struct FilesystemLogTest : ::testing::Test {
    // Held by the fixture as well as by the log, so tests can look at and change the bytes behind
    // the log's back.
    std::shared_ptr<FilesystemLogMemoryStore> store = std::make_shared<FilesystemLogMemoryStore>(1 << 20);
    std::unique_ptr<FilesystemLog> log = std::make_unique<FilesystemLog>(store, 1 << 20);
    // Starts at 99 so that a later 0 shows the call really reported success.
    FilesystemStatus status{99};

    std::vector<std::uint8_t> sectors(std::uint8_t fill, std::size_t size = 512)
    {
        return std::vector<std::uint8_t>(size, fill);
    }
    // Leaves the transaction open with two actions of 512 bytes. The store then holds 60 + 2 * (32
    // + 512) = 1148 bytes, the figure that the offsets and limits in the tests below are built on.
    void writeTwo()
    {
        log->mount(status, false);
        log->startTransaction();
        auto a = sectors(0xAA);
        auto b = sectors(0xBB);
        log->addUndoAction(status, 100, a.data(), a.size());
        log->addUndoAction(status, 200, b.data(), b.size());
    }
    // The capacity given to the log is separate from the store's own limit, which stays at 1 <<
    // 20, so a test can make the log's limit too small without shortening the bytes.
    std::unique_ptr<FilesystemLog> reopen(std::uint64_t capacity = 1 << 20)
    {
        return std::make_unique<FilesystemLog>(
            std::make_shared<FilesystemLogMemoryStore>(store->bytes(), 1 << 20), capacity);
    }
};

TEST_F(FilesystemLogTest, ANewLogIsASixtyByteHeader)
{
    // The values are set before mounting because mounting the empty store is what writes the
    // header.
    log->setFormatCode(FilesystemLog::formatCodeOf(fsfNtfsWindowsXP));
    log->setMarkerSector(1234);
    log->setMarkerValues(0x1122334455667788, 7);
    log->setBytesPerSector(512);
    log->mount(status, false);
    EXPECT_EQ(status.code(), 0);
    EXPECT_TRUE(log->isMounted());
    const auto& bytes = store->bytes();
    // Offsets in the header: 0 action count, 8 used length, 16 format code, 20 zero, 24 marker
    // sector, 32 and 40 the marker values, 48 bytes per sector, 56 the check. The used length
    // counts the header itself, so an empty log says 60.
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(loadLittleEndian64(&bytes[0]), 0u);
    EXPECT_EQ(loadLittleEndian64(&bytes[8]), 60u);
    EXPECT_EQ(loadLittleEndian32(&bytes[16]), 103u);
    EXPECT_EQ(loadLittleEndian32(&bytes[20]), 0u);
    EXPECT_EQ(loadLittleEndian64(&bytes[24]), 1234u);
    EXPECT_EQ(loadLittleEndian64(&bytes[32]), 0x1122334455667788u);
    EXPECT_EQ(loadLittleEndian64(&bytes[40]), 7u);
    EXPECT_EQ(loadLittleEndian64(&bytes[48]), 512u);
    // The check covers the 56 bytes in front of it and not its own four.
    EXPECT_EQ(loadLittleEndian32(&bytes[56]), complementedCrc(bytes.data(), 56));
    EXPECT_GE(store->getFlushCount(), 1);
}

TEST_F(FilesystemLogTest, ActionsAreRecordedAndReadBackInOrder)
{
    writeTwo();
    EXPECT_EQ(status.code(), 0);
    const auto& bytes = store->bytes();
    EXPECT_EQ(loadLittleEndian64(&bytes[0]), 2u);
    EXPECT_EQ(loadLittleEndian64(&bytes[8]), 1148u);
    // The second action's head: key, sequence, length, the two checks.
    const std::uint8_t* head = &bytes[60 + 32 + 512];
    EXPECT_EQ(loadLittleEndian64(head), 200u);
    EXPECT_EQ(loadLittleEndian64(head + 8), 1u);
    EXPECT_EQ(loadLittleEndian64(head + 16), 512u);
    // Covers key, sequence and length only. The data has a check of its own in the next field, so
    // heads can be verified without reading the data; the damage test relies on that split.
    EXPECT_EQ(loadLittleEndian32(head + 24), complementedCrc(head, 24));
    EXPECT_EQ(loadLittleEndian32(head + 28), complementedCrc(head + 32, 512));
    EXPECT_EQ(loadLittleEndian64(&bytes[60 + 8]), 0u);

    auto reader = reopen();
    FilesystemStatus readStatus;
    EXPECT_TRUE(reader->checkLog());
    reader->mount(readStatus, true);
    EXPECT_EQ(reader->getUndoActionCount(), 2u);
    std::vector<std::uint8_t> data;
    std::uint64_t length = 0;
    EXPECT_EQ(reader->getUndoAction(0, data, length), 100u);
    EXPECT_EQ(data, sectors(0xAA));
    EXPECT_EQ(reader->getUndoAction(1, data, length), 200u);
    EXPECT_EQ(length, 512u);
    // Goes back to an earlier action after a later one, so reading must work in either direction.
    EXPECT_EQ(reader->getUndoAction(0, data, length), 100u);
    EXPECT_EQ(reader->getUndoAction(1, data, length), 200u);
    EXPECT_EQ(data, sectors(0xBB));
    // An index equal to the count gives key 0 and empties the vector, which still held the second
    // action's data.
    EXPECT_EQ(reader->getUndoAction(2, data, length), 0u);
    EXPECT_TRUE(data.empty());
}

TEST_F(FilesystemLogTest, FinishingEmptiesTheLog)
{
    writeTwo();
    log->finishTransaction();
    EXPECT_EQ(log->getUndoActionCount(), 0u);
    // Set to 9 so that the expected 0 and 60 can only come from the call. Its return value is the
    // header's length on success and 0 on failure.
    std::uint64_t count = 9;
    std::uint64_t used = 9;
    EXPECT_EQ(log->readLogHeader(count, used), 60u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(used, 60u);
}

TEST_F(FilesystemLogTest, DamageIsDetected)
{
    writeTwo();
    const std::vector<std::uint8_t> intact = store->bytes();
    struct Damage {
        const char* what;
        std::size_t offset;
        bool checkLog;
    };
    // With the second action starting at 604, offset 5 lies in the action count, 57 in the
    // header's check, 607 in the second key and 736 in the second action's data. Only the last
    // passes checkLog, which does not verify data.
    const Damage cases[] = {
        {"header", 5, false},
        {"header check", 57, false},
        {"second head", 60 + 544 + 3, false},
        {"second data", 60 + 544 + 32 + 100, true},
    };
    for (const Damage& damage : cases) {
        // Each case starts from the intact bytes. The last case leaves its damage in the store,
        // and the reader after the loop depends on it, so the data case has to stay last.
        store->bytes() = intact;
        store->bytes()[damage.offset] ^= 0x01;
        auto reader = reopen();
        EXPECT_EQ(reader->checkLog(), damage.checkLog) << damage.what;
    }
    // Damaged data passes the check but is not handed out.
    auto reader = reopen();
    FilesystemStatus readStatus;
    reader->mount(readStatus, true);
    std::vector<std::uint8_t> data;
    std::uint64_t length = 0;
    EXPECT_EQ(reader->getUndoAction(0, data, length), 100u);
    EXPECT_EQ(reader->getUndoAction(1, data, length), 0u);
    EXPECT_TRUE(data.empty());
    // The refusal of one action does not spoil the reader for the others.
    EXPECT_EQ(reader->getUndoAction(0, data, length), 100u);
}

TEST_F(FilesystemLogTest, TruncatedOrOutOfSequenceLogsFailTheCheck)
{
    writeTwo();
    const std::vector<std::uint8_t> intact = store->bytes();
    // Cut inside the second action's head: refused by the check.
    store->bytes().resize(60 + 544 + 10);
    EXPECT_FALSE(reopen()->checkLog());
    // Cut inside its data: the heads pass, the data is not handed out.
    store->bytes() = intact;
    // The second action's data starts at 60 + 544 + 32 = 636, so 64 of its 512 bytes remain.
    store->bytes().resize(700);
    auto cut = reopen();
    EXPECT_TRUE(cut->checkLog());
    FilesystemStatus cutStatus;
    cut->mount(cutStatus, true);
    std::vector<std::uint8_t> data;
    std::uint64_t length = 0;
    EXPECT_EQ(cut->getUndoAction(0, data, length), 100u);
    EXPECT_EQ(cut->getUndoAction(1, data, length), 0u);
    EXPECT_TRUE(data.empty());
    // The capacity does not reach the used length.
    store->bytes() = intact;
    EXPECT_FALSE(reopen(1000)->checkLog());
    // The limit is inclusive: a capacity equal to the used length of 1148 is enough.
    EXPECT_TRUE(reopen(1148)->checkLog());
    // A capacity below 60 makes every header read fail.
    std::uint64_t count = 0;
    std::uint64_t used = 0;
    EXPECT_EQ(reopen(59)->readLogHeader(count, used), 0u);
    // An action that claims an enormous length is refused, not allocated.
    auto& bytes = store->bytes();
    // The first action's length becomes 2^64 - 41. Added to the 60 bytes of header and 32 of head
    // it would wrap around to 51, which looks as if it fitted, so a plain sum is not enough to
    // catch it.
    storeLittleEndian64(&bytes[60 + 16], ~std::uint64_t{0} - 40);
    // Renewed after the length was changed, so that the refusal is due to the length and not to a
    // stale check. The order of these two lines matters.
    storeLittleEndian32(&bytes[60 + 24], complementedCrc(&bytes[60], 24));
    EXPECT_FALSE(reopen()->checkLog());
}

TEST_F(FilesystemLogTest, MountingADamagedLogIsAnInternalFault)
{
    writeTwo();
    // Byte 2 belongs to the action count, so the header no longer agrees with its check. Mounting
    // answers with an exception here, where a store that is too small is reported through the
    // status.
    store->bytes()[2] ^= 0xFF;
    FilesystemTest::RecordingAbortServer server;
    auto reader = reopen();
    FilesystemStatus readStatus;
    EXPECT_THROW(reader->mount(readStatus, true), Tovra::Core::XAssert);
    EXPECT_FALSE(reader->isMounted());
}

TEST_F(FilesystemLogTest, AFullStoreRefusesTheActionAndKeepsTheLog)
{
    store = std::make_shared<FilesystemLogMemoryStore>(700);
    // The log made by the fixture still uses the former store, so it has to be replaced along with
    // it.
    log = std::make_unique<FilesystemLog>(store, 1 << 20);
    log->mount(status, false);
    log->startTransaction();
    auto a = sectors(1);
    log->addUndoAction(status, 1, a.data(), a.size());
    EXPECT_EQ(status.code(), 0);
    // The first action fills the store to 604 bytes; a second would need 1148, beyond the 700
    // allowed. The header must go on describing one action, or the log would fail its check when
    // reopened.
    log->addUndoAction(status, 2, a.data(), a.size());
    EXPECT_EQ(status.code(), 38);
    EXPECT_EQ(log->getUndoActionCount(), 1u);
    auto reader = reopen();
    EXPECT_TRUE(reader->checkLog());
    std::uint64_t count = 0;
    std::uint64_t used = 0;
    reader->readLogHeader(count, used);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(used, 60u + 32 + 512);

    // A store that cannot even hold the header.
    auto tiny = std::make_shared<FilesystemLogMemoryStore>(10);
    FilesystemLog refused(tiny, 1 << 20);
    FilesystemStatus refusedStatus;
    refused.mount(refusedStatus, false);
    EXPECT_EQ(refusedStatus.code(), 38);
    EXPECT_FALSE(refused.isMounted());
}

TEST(FilesystemLogFormatCodes, BothDirections)
{
    const std::pair<std::int32_t, std::uint32_t> codes[] = {
        {1, 1}, {2, 2}, {3, 3}, {5, 100}, {6, 101}, {7, 102}, {8, 103}, {9, 104},
        {10, 200}, {11, 201}, {12, 300}, {13, 400}, {14, 500},
    };
    for (const auto& [type, code] : codes) {
        EXPECT_EQ(FilesystemLog::formatCodeOf(type), code);
        EXPECT_EQ(FilesystemLog::formatTypeOfCode(code), type);
    }
    // Values without a code give 0, and code 0 leads back to fsfUnknown, so 0 works as "no code"
    // in both directions.
    for (std::int32_t type : {0, 4, 15}) {
        EXPECT_EQ(FilesystemLog::formatCodeOf(type), 0u);
    }
    EXPECT_EQ(FilesystemLog::formatTypeOfCode(0), fsfUnknown);
    EXPECT_EQ(FilesystemLog::formatTypeOfCode(105), fsfUnknown);
}

} // namespace
