#include "ResourceTestSupport.h"

#include "Utilities/Resources/ZipExtractor.h"

#include <gmock/gmock.h>

using namespace ResourceTest;
using Tovra::Utilities::ZipExtractor;
using Tovra::Utilities::ZipExtractorCallback;

namespace {

// Writes every callback as one line of a log and collects the file data.
class RecordingCallback : public ZipExtractorCallback {
public:
    std::vector<std::string> log;
    std::vector<std::uint32_t> chunks;
    std::vector<Bytes> files;
    bool acceptFiles = true;

    bool onDirectory(const char* name) override
    {
        log.push_back(std::string("dir ") + name);
        return true;
    }
    bool onFileBegin(const char* name, std::uint32_t size) override
    {
        log.push_back(std::string("begin ") + name + " " + std::to_string(size));
        files.emplace_back();
        return acceptFiles;
    }
    bool onFileData(const std::uint8_t* data, std::uint32_t count) override
    {
        chunks.push_back(count);
        files.back().insert(files.back().end(), data, data + count);
        return true;
    }
    bool onFileEnd(const char* name, std::uint16_t time, std::uint16_t date, std::uint32_t flags) override
    {
        log.push_back(std::string("end ") + name + " " + std::to_string(time) + " " + std::to_string(date) + " " +
                      std::to_string(flags));
        return true;
    }
    bool onFileAttributes(const char* name, std::uint32_t attributes) override
    {
        log.push_back(std::string("attr ") + name + " " + std::to_string(attributes));
        return true;
    }
    void onCommentLine(const char* line) override { log.push_back(std::string("comment ") + line); }
};

bool extract(const Bytes& block, RecordingCallback& callback)
{
    ZipExtractor extractor(callback, block.data(), block.size());
    return extractor.extract();
}

Bytes pattern(std::size_t size, unsigned seed = 7)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed + i / 251) & 0xFF);
    return bytes;
}

} // namespace

TEST(ZipExtractorTest, ReportsEntriesInArchiveOrder)
{
    ZipArchive zip;
    zip.comment = "first line\r\nsecond line";
    zip.entries.push_back({"de/", {}, 0, 0, 0, {}, 0x10});
    zip.entries.push_back({"de/catalog.mo", toBytes("stored bytes"), 0, 11, 0, {}, 0x20});
    zip.entries.push_back({"big.txt", Bytes(100000, 'a'), 8});
    RecordingCallback callback;
    ASSERT_TRUE(extract(zip.build(), callback));

    EXPECT_THAT(callback.log, ::testing::ElementsAre("comment first line", "comment second line", "dir de",
                                                     "begin de/catalog.mo 12", "end de/catalog.mo 24576 23073 0",
                                                     "begin big.txt 100000", "end big.txt 24576 23073 0",
                                                     "attr de/ 16", "attr de/catalog.mo 32"));
    ASSERT_EQ(callback.files.size(), 2u);
    EXPECT_EQ(callback.files[0], toBytes("stored bytes"));
    EXPECT_EQ(callback.files[1], Bytes(100000, 'a'));
    // Inflated data arrives through the 32 KiB window.
    for (std::uint32_t chunk : callback.chunks)
        EXPECT_LE(chunk, ZipExtractor::kWindowSize);
}

TEST(ZipExtractorTest, StoredDataComesInWindowSizedChunks)
{
    struct Case {
        std::size_t size;
        std::vector<std::uint32_t> chunks;
    };
    const Case cases[] = {
        {0, {}},
        {32768, {32768}},
        {70000, {32768, 32768, 4464}},
    };
    for (const Case& c : cases) {
        ZipArchive zip;
        zip.entries.push_back({"f", pattern(c.size), 0});
        RecordingCallback callback;
        EXPECT_TRUE(extract(zip.build(), callback)) << c.size;
        EXPECT_EQ(callback.chunks, c.chunks) << c.size;
        EXPECT_EQ(callback.files.at(0), pattern(c.size));
    }
}

TEST(ZipExtractorTest, ArchiveBehindOtherDataIsReadThroughTheShift)
{
    ZipArchive zip;
    zip.entries.push_back({"a", toBytes("alpha"), 8});
    zip.entries.push_back({"b", toBytes("beta"), 0});
    Bytes block = pattern(5000);
    const Bytes archive = zip.build();
    block.insert(block.end(), archive.begin(), archive.end());
    RecordingCallback callback;
    ASSERT_TRUE(extract(block, callback));
    ASSERT_EQ(callback.files.size(), 2u);
    EXPECT_EQ(callback.files[1], toBytes("beta"));
}

TEST(ZipExtractorTest, EndRecordIsSearchedOnlyInTheLast32784Positions)
{
    // A comment of L bytes puts the record 22 + L bytes before the end.
    for (const auto& [commentLength, found] : {std::pair{32762u, true}, std::pair{32763u, false},
                                               std::pair{0u, true}}) {
        ZipArchive zip;
        zip.comment = std::string(commentLength, 'c');
        zip.entries.push_back({"f", toBytes("x"), 0});
        RecordingCallback callback;
        EXPECT_EQ(extract(zip.build(), callback), found) << commentLength;
    }
    // The last 16 positions are never examined: a record that begins there
    // (here an empty archive of 22 bytes) is not found.
    const Bytes empty = ZipArchive{}.build();
    RecordingCallback callback;
    EXPECT_FALSE(extract(empty, callback));
    Bytes padded(20, 0);
    padded.insert(padded.end(), empty.begin(), empty.end());
    EXPECT_TRUE(extract(padded, callback));
}

TEST(ZipExtractorTest, LongCommentLinesAreSplit)
{
    ZipArchive zip;
    zip.comment = std::string(300, 'x') + "\n\n" + "y";
    RecordingCallback callback;
    Bytes block(32, 0);
    const Bytes archive = zip.build();
    block.insert(block.end(), archive.begin(), archive.end());
    ASSERT_TRUE(extract(block, callback));
    EXPECT_THAT(callback.log, ::testing::ElementsAre("comment " + std::string(255, 'x'),
                                                     "comment " + std::string(45, 'x'), "comment y"));
}

TEST(ZipExtractorTest, RuleViolationsFailTheScan)
{
    struct Case {
        const char* what;
        ZipEntry entry;
    };
    const Case cases[] = {
        {"unix host", {"f", toBytes("data"), 0, 3}},
        {"central extra field", {"f", toBytes("data"), 0, 0, 0, {1, 2, 3, 4}}},
        {"data descriptor flag", {"f", toBytes("data"), 0, 0, 0x0008}},
        {"unknown method", {"f", toBytes("data"), 12}},
        {"name of 129 bytes", {std::string(129, 'n'), toBytes("data"), 0}},
    };
    for (const Case& c : cases) {
        ZipArchive zip;
        zip.entries.push_back(c.entry);
        RecordingCallback callback;
        EXPECT_FALSE(extract(zip.build(), callback)) << c.what;
    }

    ZipArchive good;
    good.entries.push_back({"f", toBytes("some file data"), 0});
    good.entries.push_back({"g", pattern(3000), 8});
    const Bytes archive = good.build();
    {
        RecordingCallback callback;
        ASSERT_TRUE(extract(archive, callback));
    }
    {
        RecordingCallback callback;
        callback.acceptFiles = false;
        EXPECT_FALSE(extract(archive, callback)) << "declined file";
    }

    struct Damage {
        const char* what;
        std::size_t pos;
        std::uint32_t value;
    };
    const std::size_t firstData = 30 + 1;
    const std::size_t end = archive.size() - 22;
    const Damage damages[] = {
        {"crc of the first file", 14, 0x12345678u},
        {"stored size beyond the block", 18, 0x7FFFFFF0u},
        {"announced size differs from the data", 22, 15},
        {"central directory larger than its position", end + 12, 0x00FFFFFFu},
        {"first local header offset outside the block", end - 94 + 42, 0x40000000u},
        {"deflate data overwritten", firstData + 14 + 30 + 1, 0xFFFFFFFFu},
        {"entry counts differ", end + 8, 0x00000001u},
    };
    for (const Damage& d : damages) {
        Bytes damaged = archive;
        set32(damaged, d.pos, d.value);
        RecordingCallback callback;
        EXPECT_FALSE(extract(damaged, callback)) << d.what;
    }
}

TEST(ZipExtractorTest, TruncatedOrCorruptedArchivesNeverReadOutsideTheBlock)
{
    ZipArchive zip;
    zip.comment = "c";
    zip.entries.push_back({"d/", {}, 0});
    zip.entries.push_back({"f", toBytes("stored"), 0, 0, 0, {}, 0x21});
    zip.entries.push_back({"g", pattern(600), 8});
    const Bytes archive = zip.build();
    // Every cut and every single-byte change must give a clean answer; the
    // sanitizer build catches any read outside the block.
    for (std::size_t cut = 0; cut < archive.size(); ++cut) {
        const Bytes part(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cut));
        RecordingCallback callback;
        ZipExtractor extractor(callback, part.empty() ? nullptr : part.data(), part.size());
        extractor.extract();
    }
    for (std::size_t pos = 0; pos < archive.size(); ++pos) {
        for (std::uint8_t value : {0x00, 0x7F, 0xFF}) {
            Bytes damaged = archive;
            damaged[pos] = value;
            RecordingCallback callback;
            if (extract(damaged, callback)) {
                // Whatever is accepted must still be the archive's own data.
                for (const Bytes& file : callback.files)
                    EXPECT_LE(file.size(), 600u);
            }
        }
    }
}

TEST(ZipExtractorTest, ReadsArchivesMadeByZip)
{
    if (!haveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    TempDir dir;
    writeFile(dir.file("catalog.mo"), pattern(50000));
    writeText(dir.file("readme.txt"), std::string(4000, 'r'));
    writeText(dir.file("comment.txt"), "built by zip\nsecond\n");
    // -k: entries marked as made under MS-DOS; -X: no extra fields.
    ASSERT_EQ(runTool({"zip", "-q", "-k", "-X", "-j", dir.file("res.zip"), dir.file("readme.txt"),
                       dir.file("catalog.mo")}),
              0);
    ASSERT_EQ(runTool({"zip", "-q", "-z", dir.file("res.zip")}, dir.file("comment.txt")), 0);

    Bytes block = pattern(1234, 3);
    const Bytes archive = readFile(dir.file("res.zip"));
    block.insert(block.end(), archive.begin(), archive.end());
    RecordingCallback callback;
    ASSERT_TRUE(extract(block, callback));
    ASSERT_EQ(callback.files.size(), 2u);
    EXPECT_EQ(callback.files[0], toBytes(std::string(4000, 'r')));
    EXPECT_EQ(callback.files[1], pattern(50000));
    EXPECT_THAT(callback.log, ::testing::Contains("comment built by zip"));
    EXPECT_THAT(callback.log, ::testing::Contains("comment second"));
}
