// -REPLACE as a user runs it: a partition restored from an image has the
// named root files' data from files of the running system, read back with
// ntfscat and mcopy; a run that never used an entry fails.
#include "ImagingRun.h"

#include <stdexcept>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class ReplacementFile : public MbrSourceRun {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (!IsSkipped())
            makeDestination(true);
    }

    // The file of the restored partition (numbered from 1).
    std::string restored(int partition, const std::string& name)
    {
        const Partition& p = disk_.partitions[static_cast<std::size_t>(partition - 1)];
        const fs::path got = path("got.img");
        fs::remove(got);
        copySectors(path("destination.img"), p.start, got, 0, p.sectors);
        const fs::path back = path("back.bin");
        fs::remove(back);
        std::string out;
        const std::string command = p.kind == Kind::Ntfs
                                        ? "ntfscat " + quoted(got) + " /" + name + " >" + quoted(back)
                                        : "mcopy -n -i " + quoted(got) + " ::/" + name + " " + quoted(back);
        EXPECT_TRUE(shellOk(command, &out)) << command << '\n' << out;
        return readFile(back);
    }

    const std::string& original(int partition, const std::string& name) const
    {
        for (const File& f : disk_.partitions[static_cast<std::size_t>(partition - 1)].files) {
            if (f.name == name)
                return f.data;
        }
        throw std::runtime_error("no file " + name);
    }
};

TEST_F(ReplacementFile, RestoredRootFilesTakeTheReplacementsBytes)
{
    const std::string shortText(100, 'R');
    writeFile(path("SHORT.TXT"), shortText);
    const std::string longBytes = randomBytes(400000, 9);
    writeFile(path("LONG.BIN"), longBytes);
    // FAT16 primary, then the NTFS logical partition.
    for (const int partition : {1, 3}) {
        SCOPED_TRACE(partition);
        const std::string part = ":" + std::to_string(partition);
        ProgramResult result = program({"-z1", "-clone,mode=pcreate,src=1" + part + ",dst=C:\\a.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-replace:text.txt=C:\\SHORT.TXT", "-REPLACE:Random.Bin=C:\\LONG.BIN",
                          "-clone,mode=pload,src=C:\\a.tov:1,dst=2" + part});
        ASSERT_EQ(result.exitCode, 0) << result.output;

        const std::string& text = original(partition, "TEXT.TXT");
        std::string wanted = shortText + text.substr(shortText.size());
        EXPECT_EQ(restored(partition, "TEXT.TXT"), wanted) << "the file keeps its size and its own bytes after 100";
        const std::string& random = original(partition, "RANDOM.BIN");
        EXPECT_EQ(restored(partition, "RANDOM.BIN"), longBytes.substr(0, random.size()));
    }
}

TEST_F(ReplacementFile, AnEntryNoRestoreUsedFailsTheRun)
{
    writeFile(path("SHORT.TXT"), "replacement");
    ProgramResult result =
        program({"-replace:text.txt=C:\\SHORT.TXT", "-clone,mode=pcreate,src=1:3,dst=C:\\a.tov"});
    expectFailed(result, "a capture with -REPLACE");
    EXPECT_NE(result.output.find("Replacement file 'TEXT.TXT' was not found in the destination partition"),
              std::string::npos)
        << result.output;

    result = program({"-clone,mode=pcreate,src=1:3,dst=C:\\b.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-replace:nosuch.txt=C:\\SHORT.TXT", "-clone,mode=pload,src=C:\\b.tov:1,dst=2:3"});
    expectFailed(result, "a name not in the restored root");
    EXPECT_NE(result.output.find("Replacement file 'NOSUCH.TXT' was not found"), std::string::npos) << result.output;
}

} // namespace
} // namespace Tovra::Testing
