// The image check of an ext2, ext3 and ext4 partition, and the check of a
// virtual disk holding it: each reads the whole partition as a restore
// would, writes nothing to any disk and prints what a check of any other
// filesystem prints; a restore of the same image still
// shows the filesystem it creates. A disk image keeps the place of each ext
// partition: its CRC-32 list is made and verified, and its second partition
// restored alone. A later partition of an image that holds no place for it
// (as images made before the places were kept) is found by reading the
// partitions before it as the image's check reads them.
#include "ImagingRun.h"

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kPartBytes = 24ull << 20;
constexpr std::uint64_t kDiskBytes = 32ull << 20;
constexpr const char* kPassed = "Image file passed integrity check";

// The lines of output that hold more than blanks.
std::vector<std::string> shownLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // The progress figures are no message of the operation.
        static const std::regex figures(" *[0-9]+% \\| .*");
        if (!line.empty() && !std::regex_match(line, figures))
            lines.push_back(line);
    }
    return lines;
}

bool shows(const std::string& output, const std::string& line)
{
    for (const std::string& shown : shownLines(output))
        if (shown == line)
            return true;
    return false;
}

class ExtImageCheck : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "dumpe2fs", "debugfs"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(shellOk("set -e; t=" + quoted(path("tree")) +
                            "; mkdir -p $t/dir; head -c 300000 /dev/urandom > $t/dir/big; echo small > $t/small"));
    }

    // source.img: one partition of the type made by mke2fs with options, the
    // resize inode among its features.
    void makeSource(const std::string& options)
    {
        const fs::path part = folder_.makeImage("part.img", kPartBytes);
        ASSERT_TRUE(shellOk("mke2fs -q -F " + options + " -d " + quoted(path("tree")) + " " + quoted(part)));
        std::string header;
        ASSERT_TRUE(shellOk("dumpe2fs -h " + quoted(part) + " 2>/dev/null", &header));
        ASSERT_NE(header.find("resize_inode"), std::string::npos) << header;
        makeOnePartitionDisk("source.img", kDiskBytes, part, kStart, "83");
    }
};

TEST_F(ExtImageCheck, TheCheckWritesAndShowsNothingOfARestore)
{
    struct Case {
        const char* type;
        const char* options;
    };
    const Case cases[] = {
        {"ext2", "-t ext2 -b 1024 -I 128"},
        {"ext3", "-t ext3 -b 1024"},
        {"ext4", "-t ext4 -b 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        makeSource(c.options);
        folder_.makeImage("target.img", kDiskBytes);
        describe({path("source.img").string(), path("target.img").string()});
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;

        const std::vector<std::string> restoreLines = {"Creating " + std::string(c.type) + " filesystem",
                                                       "Creating resize inode",
                                                       "Syncing " + std::string(c.type) + " filesystem"};
        const std::string source = contentDigest(path("source.img"));
        const std::string target = contentDigest(path("target.img"));
        result = program({"-chkimg,C:\\e.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // As the check of a FAT or NTFS image: the image it opens, its verdict,
        // the batch run's "Verify complete" and none of the restore's lines.
        EXPECT_EQ(shownLines(result.output), (std::vector<std::string>{"C:\\e.tov", kPassed, "Verify complete"}))
            << result.output;
        EXPECT_EQ(contentDigest(path("source.img")), source) << "the check wrote to the source disk";
        EXPECT_EQ(contentDigest(path("target.img")), target) << "the check wrote to the other disk";
        // A virtual disk is checked as a disk, through the same drivers.
        if (toolAvailable("qemu-img")) {
            ASSERT_EQ(runTool({"qemu-img", "convert", "-O", "vmdk", path("source.img").string(),
                               path("source.vmdk").string()})
                          .exitCode,
                      0);
            const std::string virtualDisk = contentDigest(path("source.vmdk"));
            result = program({"-chkimg,C:\\source.vmdk"});
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(shownLines(result.output), (std::vector<std::string>{"Checking directory structures...",
                                                                           "Integrity Check Completed Successfully"}))
                << result.output;
            EXPECT_EQ(contentDigest(path("source.vmdk")), virtualDisk) << "the check wrote to the virtual disk";
        }

        result = program({"-clone,mode=load,src=C:\\e.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        for (const std::string& line : restoreLines)
            EXPECT_TRUE(shows(result.output, line)) << line << "\n" << result.output;
        const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
        ASSERT_FALSE(restored.empty());
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored), &fsck)) << fsck;
        fs::remove(restored);
        fs::remove(path("e.tov"));
    }
}

TEST_F(ExtImageCheck, ADiskImageKeepsThePlaceOfEachExtPartition)
{
    const std::string table = "label: dos\nstart=2048, size=24576, type=83\nstart=26624, size=36864, type=83\n";
    const fs::path disk = folder_.makeImage("source.img", kDiskBytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
    const fs::path ext4 = folder_.makeImage("ext4.img", 24576 * kSector);
    ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 " + quoted(ext4)));
    const fs::path ext2 = folder_.makeImage("ext2.img", 36864 * kSector);
    ASSERT_TRUE(shellOk("mke2fs -q -F -t ext2 -d " + quoted(path("tree")) + " " + quoted(ext2)));
    copySectors(ext4, 0, disk, 2048, 24576);
    copySectors(ext2, 0, disk, 26624, 36864);
    const fs::path target = folder_.makeImage("target.img", kDiskBytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", target.string()}, table).exitCode, 0);
    describe({disk.string(), target.string()});

    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-crc32,action=dcreate,src=C:\\w.tov,crcfile=C:\\w.crc,vlist=C:\\w.ls"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-crc32,action=dverify,src=C:\\w.tov,crcfile=C:\\w.crc,vlist=C:\\w.ls"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(shows(result.output, "Found 0 difference(s)")) << result.output;

    result = program({"-clone,mode=pload,src=C:\\w.tov:2,dst=2:2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path restored = partitionFile(target, 1, "restored.img");
    ASSERT_FALSE(restored.empty());
    std::string fsck;
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored), &fsck)) << fsck;
    std::string small;
    EXPECT_TRUE(shellOk("debugfs -R 'cat /small' " + quoted(restored) + " 2>/dev/null", &small));
    EXPECT_EQ(small, "small\n");
}

// The head of the first (or last) record of the type in the ext stream
// after the partition header of type 5 (29: an inode record of either
// size); npos without one.
std::size_t extRecord(const std::string& image, std::uint8_t type, bool last = false)
{
    const std::string magic = "\xD8\x18\x2F\x01";
    const std::size_t driveData = static_cast<std::uint8_t>(image[0x42]) | static_cast<std::uint8_t>(image[0x43]) << 8;
    std::size_t header = std::string::npos;
    for (std::size_t at = 512 + driveData; at + 512 <= image.size() && header == std::string::npos; ++at)
        if (static_cast<unsigned char>(image[at]) == 0xFE && static_cast<unsigned char>(image[at + 1]) == 0xEF &&
            image[at + 2] == 5)
            header = at;
    std::size_t found = std::string::npos;
    for (std::size_t at = header == std::string::npos ? header : header + 512;
         at != std::string::npos && at + 10 <= image.size() && image.compare(at + 4, 4, magic) == 0;) {
        const auto t = static_cast<std::uint8_t>(image[at]);
        if (t == type || (type == 29 && t == 39)) {
            found = at;
            if (!last)
                break;
        }
        if (t == 31)
            break;
        at += 10 + (static_cast<std::uint8_t>(image[at + 8]) | static_cast<std::uint8_t>(image[at + 9]) << 8);
    }
    return found;
}

// One flipped byte in a record no file CRC covers: the boot block, the
// superblock's volume name, a file's inode (its modification time); or
// the last inode record's head turned into the end record, which the
// restore would take for the partition's end. The check rejects it and
// the restore ends with exit code 1.
TEST_F(ExtImageCheck, AFlippedByteInTheRecordsOfThePartitionFailsTheCheckAndTheRestore)
{
    struct Case {
        const char* name;
        std::uint8_t type;
        std::size_t offset; // into the record's data
        bool compressed;
        bool toEnd = false; // the head's type becomes the end record's
    };
    const Case cases[] = {
        {"boot block", 27, 300, false},
        {"superblock", 28, 0x78, false},
        {"inode", 29, 8 + 0x10, false},
        {"boot block -z1", 27, 20, true},
        {"superblock -z1", 28, 40, true},
        {"inode -z1", 29, 20, true},
        {"early end", 29, 0, false, true},
        {"early end -z1", 29, 0, true, true},
    };
    makeSource("-t ext4 -b 1024 -L volume");
    folder_.makeImage("target.img", kDiskBytes);
    describe({path("source.img").string(), path("target.img").string()});
    for (const bool compressed : {false, true}) {
        std::vector<std::string> create = {"-clone,mode=create,src=1,dst=C:\\" + std::string(compressed ? "z" : "u") +
                                           ".tov"};
        if (compressed)
            create.insert(create.begin(), "-z1");
        const ProgramResult result = program(create);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = readFile(path(c.compressed ? "z.tov" : "u.tov"));
        const std::size_t record = extRecord(bytes, c.type, c.type == 29);
        ASSERT_NE(record, std::string::npos);
        const std::size_t at = record + 10 + c.offset;
        ASSERT_LT(c.offset, static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[record + 8]) |
                                                     static_cast<std::uint8_t>(bytes[record + 9]) << 8));
        if (c.toEnd)
            bytes[record] = 31;
        else
            bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        writeFile(path("m.tov"), bytes);

        ProgramResult result = program({"-chkimg,C:\\m.tov"});
        EXPECT_NE(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("failed its integrity check"), std::string::npos) << result.output;
        if (!c.compressed && !c.toEnd) {
            EXPECT_NE(result.output.find("CRC32 error"), std::string::npos) << result.output;
        }
        result = program({"-clone,mode=load,src=C:\\m.tov,dst=2"});
        EXPECT_EQ(result.exitCode, 1) << result.output;
    }
}

// ext4, FAT16, ext4; each ext partition holds /name ("part" and its
// number) and the fixture's tree.
class LaterPartitionRestore : public ExtImageCheck {
protected:
    static constexpr const char* kTable = "label: dos\nstart=2048, size=24576, type=83\n"
                                          "start=26624, size=12288, type=6\nstart=38912, size=24576, type=83\n";

    void SetUp() override
    {
        ExtImageCheck::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"fsck.fat", "mcopy"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        const Disk disk{false, kDiskBytes, kTable,
                        {{Kind::Unknown, 2048, 24576, {}}, fat_, {Kind::Unknown, 38912, 24576, {}}}};
        makeDisk("source.img", disk);
        for (std::size_t i : {0u, 2u}) {
            ASSERT_TRUE(shellOk("echo part" + std::to_string(i + 1) + " > " + quoted(path("tree") / "name")));
            const fs::path ext = folder_.makeImage("ext.img", disk.partitions[i].sectors * kSector);
            ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -d " + quoted(path("tree")) + " " + quoted(ext)));
            copySectors(ext, 0, path("source.img"), disk.partitions[i].start, disk.partitions[i].sectors);
            fs::remove(ext);
        }
        blankTarget();
        describe({path("source.img").string(), path("target.img").string()});
    }

    void blankTarget()
    {
        const fs::path target = folder_.makeImage("target.img", kDiskBytes);
        ASSERT_EQ(runTool({"sfdisk", "-q", target.string()}, kTable).exitCode, 0);
    }

    // The image's partition places, "start end" each.
    std::vector<std::pair<std::int64_t, std::int64_t>> places(const std::string& image)
    {
        const ProgramResult shown = runTool({TOVRA_IMAGE_PLACES_PATH, path(image).string()});
        EXPECT_EQ(shown.exitCode, 0) << shown.output;
        std::vector<std::pair<std::int64_t, std::int64_t>> found;
        std::istringstream in(shown.output);
        for (std::int64_t start = 0, end = 0; in >> start >> end;)
            found.emplace_back(start, end);
        return found;
    }

    // A copy of the image that keeps the place of its first partition only.
    void withoutLaterPlaces(const std::string& image, const std::string& copy)
    {
        fs::copy_file(path(image), path(copy), fs::copy_options::overwrite_existing);
        const auto kept = places(copy);
        ASSERT_EQ(kept.size(), 3u);
        const ProgramResult cleared = runTool({TOVRA_IMAGE_PLACES_PATH, path(copy).string(),
                                               "0=" + std::to_string(kept[0].first) + ",0", "1=0,0", "2=0,0"});
        ASSERT_EQ(cleared.exitCode, 0) << cleared.output;
    }

    // Partition number (from 1) of the target holds what the source's held.
    void expectRestored(std::size_t number)
    {
        if (number == 2) {
            expectPartition(path("target.img"), fat_.start, fat_.sectors, fat_, path("source.img"));
            return;
        }
        const fs::path restored = partitionFile(path("target.img"), number - 1, "restored.img");
        ASSERT_FALSE(restored.empty());
        std::string out;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored), &out)) << out;
        EXPECT_TRUE(shellOk("debugfs -R 'cat /name' " + quoted(restored) + " 2>/dev/null", &out));
        EXPECT_EQ(out, "part" + std::to_string(number) + "\n");
        EXPECT_TRUE(shellOk("debugfs -R 'dump /dir/big " + path("big").string() + "' " + quoted(restored) +
                            " 2>/dev/null"));
        EXPECT_EQ(sha256(path("big")), sha256(path("tree") / "dir" / "big"));
        fs::remove(restored);
        fs::remove(path("big"));
    }

    const Partition fat_{Kind::Fat16, 26624, 12288,
                         {{"TEXT.TXT", "the FAT partition\n"}, {"RANDOM.BIN", randomBytes(150000, 7)}}};
};

TEST_F(LaterPartitionRestore, APartitionWithoutItsPlaceIsFoundByReadingThoseBeforeIt)
{
    struct Case {
        bool compressed;
        const char* image;
        std::size_t number;
        const char* shown;
    };
    const Case cases[] = {
        {false, "old.tov", 2, "Finding partition 2..."},
        {false, "old.tov", 3, "Finding partition 3..."},
        {false, "new.tov", 3, "Positioning to partition 2"},
        {true, "old.tov", 3, "Finding partition 3..."},
        {true, "new.tov", 3, "Positioning to partition 2"},
    };
    std::optional<bool> captured;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compressed ? "compressed " : "") + c.image + ":" + std::to_string(c.number));
        if (captured != c.compressed) {
            captured = c.compressed;
            fs::remove(path("new.tov"));
            std::vector<std::string> create = {"-clone,mode=create,src=1,dst=C:\\new.tov"};
            if (c.compressed)
                create.insert(create.begin(), "-z1");
            ProgramResult result = program(create);
            ASSERT_EQ(result.exitCode, 0) << result.output;
            for (const auto& [start, end] : places("new.tov"))
                EXPECT_TRUE(start > 0 && end > start) << start << " " << end;
            withoutLaterPlaces("new.tov", "old.tov");
        }
        blankTarget();
        const std::string number = std::to_string(c.number);
        const ProgramResult result =
            program({"-clone,mode=pload,src=C:\\" + std::string(c.image) + ":" + number + ",dst=2:" + number});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(shows(result.output, c.shown)) << result.output;
        EXPECT_EQ(result.output.find(std::string(c.image) == "new.tov" ? "Finding" : "Positioning"),
                  std::string::npos)
            << result.output;
        expectRestored(c.number);
    }
}

TEST_F(LaterPartitionRestore, DamageBeforeThePartitionEndsTheRestoreWithTheCheckError)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\new.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    withoutLaterPlaces("new.tov", "old.tov");
    // A byte in the middle of the first partition's records.
    const auto kept = places("new.tov");
    ASSERT_EQ(kept.size(), 3u);
    std::string bytes = readFile(path("old.tov"));
    const std::size_t at = static_cast<std::size_t>((kept[0].first + kept[0].second) / 2);
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    writeFile(path("old.tov"), bytes);

    const std::string target = contentDigest(path("target.img"));
    result = program({"-clone,mode=pload,src=C:\\old.tov:3,dst=2:3"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(shows(result.output, "Finding partition 3...")) << result.output;
    EXPECT_NE(result.output.find("failed its integrity check"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Restoring partition..."), std::string::npos) << result.output;
    EXPECT_EQ(contentDigest(path("target.img")), target) << "the restore wrote to the destination";
}

} // namespace
} // namespace Tovra::Testing
