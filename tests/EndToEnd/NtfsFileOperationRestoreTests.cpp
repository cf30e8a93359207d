// An image that carries NTFS file operations, restored: a capture of an
// NTFS partition given a table (EndToEndNtfsTable) that deletes a file and
// adds files and a directory, proved on the restored partition with ntfsls,
// ntfscat, ntfsfix and ntfsresize; a damaged table ends the restore with
// its error before anything is written.
#include "ImagingRun.h"

#include "TestSupport/NtfsImageFiles.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

Disk ntfsDisk()
{
    return {false,
            10u << 20,
            "label: dos\nlabel-id: 0x2e3d4c5b\nstart=2048, size=16384, type=7\n",
            {{Kind::Ntfs, 2048, 16384,
              {{"TEXT.TXT", "removed by the image\n"},
               {"RANDOM.BIN", randomBytes(150000, 5)},
               {"GONE.BIN", randomBytes(90000, 7)}}}}};
}

class NtfsFileOperationRestore : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"ntfsls", "ntfsresize"}) {
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        makeDisk("source.img", disk_);
        destination_ = folder_.makeImage("destination.img", disk_.bytes);
        describe({path("source.img").string(), destination_.string()});
    }

    // The record number of a file in the root of the source's partition.
    std::uint64_t recordOf(const std::string& name)
    {
        const fs::path part = partitionFile(path("source.img"), 0, "source-part.img");
        std::istringstream listing(runTool({"ntfsls", "-i", part.string()}).output);
        for (std::string line; std::getline(listing, line);) {
            std::istringstream row(line);
            std::uint64_t record = 0;
            std::string file;
            if (row >> record >> file && file == name)
                return record;
        }
        ADD_FAILURE() << name << " is not in the source's root";
        return 0;
    }
    // Captures the source into name, then gives the image the table.
    void captureWithTable(const std::string& name, const std::vector<std::string>& operations,
                          const std::vector<std::string>& more = {})
    {
        std::vector<std::string> switches = more;
        switches.push_back("-clone,mode=create,src=1,dst=C:\\" + name);
        ProgramResult result = program(switches);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> command = {TOVRA_NTFS_TABLE_PATH, path(name).string(), "0"};
        command.insert(command.end(), operations.begin(), operations.end());
        result = runTool(command);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    std::string ls(const fs::path& part, const std::string& directory)
    {
        return runTool({"ntfsls", "-p", directory, part.string()}).output;
    }
    std::string cat(const fs::path& part, const std::string& file)
    {
        return runTool({"ntfscat", part.string(), file}).output;
    }

    Disk disk_ = ntfsDisk();
    fs::path destination_;
};

TEST_F(NtfsFileOperationRestore, TheRestoredVolumeHoldsTheImagesDeletionsAndAdditions)
{
    const std::string added = randomBytes(70000, 6);
    const std::string inner = "inside the added directory\n";
    writeFile(path("added.bin"), added);
    writeFile(path("inner.txt"), inner);
    // Uncompressed and compressed: the table's packets are stored as the image's.
    for (const std::vector<std::string>& compression : {std::vector<std::string>{}, std::vector<std::string>{"-z1"}}) {
        SCOPED_TRACE(compression.empty() ? "uncompressed" : compression[0]);
        captureWithTable("a.tov",
                         {"del:" + std::to_string(recordOf("TEXT.TXT")) + ":TEXT.TXT",
                          "del:" + std::to_string(recordOf("GONE.BIN")) + ":GONE.BIN",
                          "file:ADDED.BIN:" + path("added.bin").string(), "sub:INNER.TXT:" + path("inner.txt").string()},
                         {compression});
        if (HasFatalFailure())
            return;
        // The check reads the added files back.
        ProgramResult result = program({"-chkimg,C:\\a.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;

        const fs::path part = partitionFile(destination_, 0, "restored.img");
        const std::string root = ls(part, "/");
        EXPECT_EQ(root.find("TEXT.TXT"), std::string::npos) << root;
        EXPECT_EQ(root.find("GONE.BIN"), std::string::npos) << root;
        // A file the image deletes is restored free: its data are not written.
        EXPECT_EQ(readFile(part).find(disk_.partitions[0].files[2].data.substr(40000, 4096)), std::string::npos);
        EXPECT_NE(root.find("ADDED.BIN"), std::string::npos) << root;
        EXPECT_EQ(cat(part, "/ADDED.BIN"), added);
        EXPECT_EQ(cat(part, "/Added/INNER.TXT"), inner);
        // The volume's other files as captured.
        EXPECT_EQ(cat(part, "/RANDOM.BIN"), disk_.partitions[0].files[1].data);
        EXPECT_EQ(NtfsTest::ntfsToolComplaints(part.string()), "");
    }
}

// A file with a long name and its 8.3 alias, deleted by the image through
// its long name: the restored root holds neither name.
TEST_F(NtfsFileOperationRestore, ADeletedFileLeavesNeitherItsNameNorItsShortName)
{
    const fs::path part = partitionFile(path("source.img"), 0, "with-alias.img");
    const fs::path mount = path("mount");
    fs::create_directories(mount);
    std::string out;
    const std::string file = quoted(mount / "ALongFileName.txt");
    if (!shellOk("test -c /dev/fuse && command -v ntfs-3g setfattr fusermount >/dev/null && ntfs-3g " + quoted(part) +
                     " " + quoted(mount) + " 2>&1",
                 &out))
        GTEST_SKIP() << "no ntfs-3g mount here: " << out;
    const bool made = shellOk("echo gone > " + file + " && setfattr -n system.ntfs_dos_name -v ALONGF~1.TXT " + file +
                                  " 2>&1",
                              &out);
    shellOk("fusermount -u " + quoted(mount));
    ASSERT_TRUE(made) << out;
    copySectors(part, 0, path("source.img"), 2048, 16384);
    const auto rootIndex = [this](const fs::path& image) {
        return runTool({"ntfsinfo", "-v", "-i", "5", image.string()}).output;
    };
    ASSERT_NE(rootIndex(part).find("ALONGF~1.TXT"), std::string::npos) << "the alias was not made";

    captureWithTable("a.tov", {"del:" + std::to_string(recordOf("ALongFileName.txt")) + ":ALongFileName.txt"});
    if (HasFatalFailure())
        return;
    const ProgramResult result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path restored = partitionFile(destination_, 0, "restored.img");
    const std::string root = rootIndex(restored);
    EXPECT_EQ(root.find("ALongFileName.txt"), std::string::npos) << root;
    EXPECT_EQ(root.find("ALONGF~1.TXT"), std::string::npos) << root;
    EXPECT_NE(root.find("TEXT.TXT"), std::string::npos) << root;
    EXPECT_EQ(NtfsTest::ntfsToolComplaints(restored.string()), "");
}

TEST_F(NtfsFileOperationRestore, ADamagedTableEndsTheRestoreWithItsError)
{
    writeFile(path("added.bin"), "added");
    captureWithTable("a.tov", {"damage", "del:" + std::to_string(recordOf("TEXT.TXT")) + ":TEXT.TXT",
                               "file:ADDED.BIN:" + path("added.bin").string()});
    if (HasFatalFailure())
        return;
    const ProgramResult check = program({"-chkimg,C:\\a.tov"});
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_NE(check.output.find("Unable to load the NTFS file operation table."), std::string::npos) << check.output;
    const std::string before = contentDigest(destination_);
    const ProgramResult result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Unable to load the NTFS file operation table."), std::string::npos)
        << result.output;
    expectFailed(result, "a damaged table", 2);
    // The table is read before anything is written: the destination is as
    // it was, without a partition table.
    EXPECT_EQ(contentDigest(destination_), before);
    EXPECT_TRUE(rows(destination_).empty());
}

} // namespace
} // namespace Tovra::Testing
