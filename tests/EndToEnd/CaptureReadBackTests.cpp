// A capture ends 0 only when its image reads back: the file stores one
// byte of a partition's data other than it was sent (EndToEndFailingWrites'
// corrupt mode), and the read-back at the capture's end compares that
// data's CRC, so the run ends with the check's error, exit code 1 and no
// image; FAT, NTFS, unformatted and ext4 partitions, compressed and not.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class CaptureReadBack : public MbrSourceRun {
protected:
    // The capture of disk 1 to a.tov with switches, through the corrupting
    // wrapper at offset of a.tov.
    ProgramResult corruptedCapture(std::uint64_t offset, const std::vector<std::string>& switches,
                                   const std::string& clone = "-clone,mode=create,src=1,dst=C:\\a.tov")
    {
        std::vector<std::string> all = switches;
        all.push_back(clone);
        return programThrough({TOVRA_FAILING_WRITES_PATH, path("a.tov").string(), "corrupt", std::to_string(offset)},
                              all);
    }

    // Where the data piece lies in the uncompressed capture of disk 1.
    std::uint64_t placeInImage(const std::string& piece)
    {
        const ProgramResult plain = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        EXPECT_EQ(plain.exitCode, 0) << plain.output;
        const std::string image = readFile(path("a.tov"));
        fs::remove(path("a.tov"));
        const std::size_t at = image.find(piece);
        EXPECT_NE(at, std::string::npos) << "the piece is not in the image";
        EXPECT_EQ(image.find(piece, at + 1), std::string::npos) << "the piece is in the image twice";
        return at == std::string::npos ? 0 : at + piece.size() / 2;
    }

    void expectRefused(const ProgramResult& result, const std::string& what)
    {
        expectFailed(result, what);
        EXPECT_EQ(result.exitCode, 1) << what << '\n' << result.output;
        EXPECT_NE(result.output.find("failed its integrity check"), std::string::npos) << what << '\n' << result.output;
        EXPECT_FALSE(fs::exists(path("a.tov"))) << what;
    }
};

TEST_F(CaptureReadBack, AByteOfPartitionDataStoredWrongEndsTheCaptureWithTheChecksError)
{
    makeDestination(false);
    const std::string raw = readFile(path("source.img")).substr(disk_.partitions[3].start * kSector + 5000, 64);
    struct Case {
        const char* what;
        std::string piece;
    };
    const Case cases[] = {
        {"FAT16 file", disk_.partitions[0].files[1].data.substr(90000, 64)},
        {"FAT12 file", disk_.partitions[1].files[1].data.substr(20000, 64)},
        {"NTFS file", disk_.partitions[2].files[1].data.substr(70000, 64)},
        {"unformatted partition", raw},
    };
    for (const Case& c : cases) {
        const std::uint64_t at = placeInImage(c.piece);
        ASSERT_NE(at, 0u) << c.what;
        expectRefused(corruptedCapture(at, {}), c.what);
    }
    // Compressed, the stored bytes are the compressor's: a byte in the
    // middle of the image lies in some partition's data.
    ASSERT_EQ(program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"}).exitCode, 0);
    const std::uint64_t middle = fs::file_size(path("a.tov")) / 2;
    fs::remove(path("a.tov"));
    expectRefused(corruptedCapture(middle, {"-z1"}), "compressed image");
    // The NTFS partition alone, compressed on every core: its read-back
    // decodes none of the data and still finds a byte stored wrong wherever
    // it lies in the partition's stream.
    const std::string ntfs = "-clone,mode=pcreate,src=1:3,dst=C:\\a.tov";
    for (const char* level : {"-z1", "-z6"}) {
        ASSERT_EQ(program({level, ntfs}).exitCode, 0) << level;
        const std::uint64_t size = fs::file_size(path("a.tov"));
        fs::remove(path("a.tov"));
        for (const std::uint64_t at : {size / 4, size / 2, size * 3 / 4})
            expectRefused(corruptedCapture(at, {level}, ntfs), std::string("NTFS partition ") + level);
    }

    // Without the fault the same capture ends with 0 and a sound image.
    const ProgramResult plain = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(program({"-chkimg,C:\\a.tov"}).exitCode, 0);
}

TEST_F(CaptureReadBack, AByteOfAnExtFileStoredWrongEndsTheCaptureWithTheChecksError)
{
    if (!toolAvailable("mkfs.ext4"))
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    const fs::path tree = path("tree");
    fs::create_directories(tree);
    const std::string data = randomBytes(200000, 7);
    writeFile(tree / "random.bin", data);
    const fs::path part = folder_.makeImage("part.img", 8u << 20);
    std::string out;
    ASSERT_TRUE(shellOk("mkfs.ext4 -q -F -b 1024 -E root_owner=0:0 -d " + quoted(tree) + " " + quoted(part) + " 2>&1",
                        &out))
        << out;
    makeOnePartitionDisk("ext.img", 12u << 20, part, 2048, "83");
    describe({path("ext.img").string()});
    const std::uint64_t at = placeInImage(data.substr(100000, 64));
    ASSERT_NE(at, 0u);
    expectRefused(corruptedCapture(at, {}), "ext4 file");
}

} // namespace
} // namespace Tovra::Testing
