// Runs that fail for a cause outside the program end with the system's own
// message naming the disk or file and the cause, never with the general
// exception's wrapper: a sector of the source that cannot be read, a disk
// file shorter than a sector, an image file cut short, an argument too long
// and a URL that does not parse.
#include "ImagingRun.h"

#include <functional>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class CauseMessage : public ImagingRun {
protected:
    // disk0.img: one partition at 2048 made by the shell command on part
    // (in the folder); disk1.img blank.
    void makeSource(const std::string& make, const std::string& type)
    {
        folder_.makeImage("part", 32 << 20);
        std::string out;
        ASSERT_TRUE(shellOk("cd " + quoted(folder_.path()) + " && " + make + " 2>&1", &out)) << out;
        makeOnePartitionDisk("disk0.img", 34 << 20, path("part"), 2048, type);
        folder_.makeImage("disk1.img", 34 << 20);
        describe({path("disk0.img").string(), path("disk1.img").string()});
    }
};

TEST_F(CauseMessage, EachFailureNamesItsDiskOrFileAndItsCause)
{
    for (const char* tool : {"sfdisk", "mke2fs", "mkfs.fat", "mcopy"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::function<ProgramResult()> run;
        std::vector<std::string> expected;
    };
    const auto plain = [this](std::vector<std::string> switches) {
        return [this, switches] { return program(switches); };
    };
    const std::string ext4 = "mke2fs -q -F -t ext4 part";
    const std::string compressible = "mkfs.fat -F 16 part >/dev/null && yes 'a line of text' | head -c 4000000 > "
                                     "t.txt && mcopy -i part t.txt ::/t.txt";
    // An image of some megabytes, spanned at 1 MiB into several files.
    const std::string random = "mkfs.fat -F 16 part >/dev/null && head -c 6000000 /dev/urandom > r.bin && "
                               "mcopy -i part r.bin ::/r.bin";
    const Row rows[] = {
        // The first superblock's sector (2 of the partition) fails as on a bad disk.
        {"unreadable superblock sector", [&] { makeSource(ext4, "83"); },
         [this] {
             return programThrough({TOVRA_FAILING_WRITES_PATH, path("disk0.img").string(), "reads",
                                    std::to_string(2050 * kSector), std::to_string(kSector)},
                                   {"-clone,mode=copy,src=1,dst=2"});
         },
         {"Bad block(s) encountered on read: ", "because of an I/O device error",
          ", device:Disk 1, 1 sectors starting from absolute sector 2050"}},
        {"one-byte disk file",
         [&] {
             makeSource(ext4, "83");
             folder_.write("tiny.img", "x");
             describe({path("disk0.img").string(), path("disk1.img").string(), path("tiny.img").string()});
         },
         plain({"-clone,mode=copy,src=1,dst=3"}), {"Disk 3 (\\\\.\\PhysicalDrive2) holds 1 bytes, less than one sector"}},
        {"image file cut short",
         [&] {
             makeSource(compressible, "6");
             const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
             ASSERT_EQ(capture.exitCode, 0) << capture.output;
             fs::resize_file(path("a.tov"), fs::file_size(path("a.tov")) / 2);
         },
         plain({"-clone,mode=load,src=C:\\a.tov,dst=2"}),
         {"Image file C:\\a.tov ends at byte ", ", before the image does: it was cut short (byte "}},
        // Reads of the image from its middle on fail as on a medium pulled out.
        {"image file that goes away mid-restore",
         [&] {
             makeSource(random, "6");
             const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
             ASSERT_EQ(capture.exitCode, 0) << capture.output;
         },
         [this] {
             return programThrough({TOVRA_VANISHING_SOURCE_PATH, path("a.tov").string(),
                                    std::to_string(fs::file_size(path("a.tov")) / 2)},
                                   {"-clone,mode=load,src=C:\\a.tov,dst=2"});
         },
         {"Unexpected end of file C:\\a.tov: ", "is no longer available"}},
        {"span file that goes away mid-restore",
         [&] {
             makeSource(random, "6");
             const ProgramResult capture = program({"-z1", "-split=1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
             ASSERT_EQ(capture.exitCode, 0) << capture.output;
             ASSERT_TRUE(fs::exists(path("a00001.tvs")));
         },
         [this] {
             return programThrough({TOVRA_VANISHING_SOURCE_PATH, path("a00001.tvs").string(), "2000"},
                                   {"-clone,mode=load,src=C:\\a.tov,dst=2"});
         },
         {"Cannot open spanned file C:\\a00001.tvs [Cannot read from file: ", "is no longer available"}},
        {"argument of 100,000 characters", [&] { makeSource(ext4, "83"); },
         plain({"-clone,mode=create,src=1,dst=C:\\" + std::string(100000, 'a') + ".tov"}),
         {"Invalid switch: Argument longer than 32767 characters: '-clone,mode=...'"}},
        {"URL with port 99999", [&] { makeSource(ext4, "83"); },
         plain({"-clone,mode=load,src=http://127.0.0.1:99999/a.tov,dst=2"}),
         {"Invalid URL failed to open the image file.", "not a valid address: ",
          "bad or invalid port number: 99999"}},
        {"unclosed [ host", [&] { makeSource(ext4, "83"); },
         plain({"-clone,mode=load,src=http://[::1/a.tov,dst=2"}),
         {"Invalid URL failed to open the image file.", "not a valid address: ", "unterminated IPv6 address"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.setup());
        const std::string before = contentDigest(path("disk1.img"));
        const ProgramResult result = row.run();
        EXPECT_EQ(result.exitCode, 1) << result.output;
        for (const std::string& text : row.expected)
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output.substr(0, 4000);
        EXPECT_EQ(result.output.find("GeneralException"), std::string::npos) << result.output.substr(0, 4000);
        EXPECT_EQ(result.output.find("ABORT:"), result.output.rfind("ABORT:")) << "one abort line";
        EXPECT_EQ(contentDigest(path("disk1.img")), before) << "the destination is left as it was";
    }
}

} // namespace
} // namespace Tovra::Testing
