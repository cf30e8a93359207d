// The locator forms as a user writes them, on a machine of two disks and
// the drive letters C: and D: (folders of their own): @FIND looks on every
// drive letter for the image, with or without its time stamp, and stops
// the run when no drive or two of them hold it; @MATCHDISK names the
// volume by its drive letter or by its disk's signature and its start,
// and stops the run when no volume matches. Restores are proved with
// fsck.fat and mtools.
#include "ImagingRun.h"

#include "Core/ByteOrder.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileText = "a file on the partition\n";
constexpr const char* kNotMatched = "Tovra could not find a unique volume matching the specified attributes";

class LocatorRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        // source.img: signature 0x12345678, one FAT16 partition at sector
        // 2048 holding A.TXT; destination.img blank.
        const fs::path source = folder_.makeImage("source.img", 8u << 20);
        folder_.makeImage("destination.img", 8u << 20);
        writeFile(path("a.txt"), kFileText);
        std::string out;
        ASSERT_TRUE(shellOk("printf 'label: dos\\nstart=2048, size=8192, type=6\\n' | sfdisk -q " + quoted(source) +
                                " && sfdisk -q --disk-id " + quoted(source) +
                                " 0x12345678 && mkfs.fat -F 16 -s 1 "
                                "--offset 2048 " +
                                quoted(source) + " 4096 >/dev/null && mcopy -i " + quoted(source) + "@@1M " +
                                quoted(path("a.txt")) + " ::A.TXT",
                            &out))
            << out;
        fs::create_directories(path("D") / "sub");
        describe({source.string(), path("destination.img").string()}, "volume D: dir=\"" + path("D").string() + "\"\n");
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        const std::string head = readFile(path("x.tov")).substr(0, 8);
        ASSERT_EQ(head.size(), 8u);
        timeStamp_ = Core::loadLittleEndian32(reinterpret_cast<const std::uint8_t*>(head.data()) + 4);
    }

    // The destination's partition holds the source's file and passes fsck.fat.
    void expectRestored()
    {
        const fs::path part = path("restored-part.img");
        std::string out;
        ASSERT_TRUE(shellOk("dd if=" + quoted(path("destination.img")) + " of=" + quoted(part) +
                                " bs=1M skip=1 status=none && fsck.fat -n " + quoted(part) + " 2>&1",
                            &out))
            << out;
        ASSERT_TRUE(shellOk("mcopy -n -i " + quoted(part) + " ::A.TXT " + quoted(path("back.txt")), &out)) << out;
        EXPECT_EQ(readFile(path("back.txt")), kFileText);
        fs::remove(path("destination.img"));
        folder_.makeImage("destination.img", 8u << 20);
    }

    struct Case {
        std::string switchText;
        int exitCode;
        std::string output; // a line the run shows
    };
    void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.switchText);
            const std::string before = sha256(path("destination.img"));
            const ProgramResult result = program({c.switchText});
            EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
            EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
            if (c.switchText.starts_with("-clone") && c.exitCode == 0)
                expectRestored();
            else
                EXPECT_EQ(sha256(path("destination.img")), before);
        }
    }

    static std::string notFound(const std::string& searched)
    {
        return "@FIND could not find the image file '" + searched +
               "' on your system. You may need to load additional drivers to access the drive containing '" + searched +
               "'";
    }

    std::uint32_t timeStamp_ = 0;
};

TEST_F(LocatorRun, FindLooksForTheImageOnEveryDriveLetter)
{
    const std::string passed = "Image file passed integrity check";
    const std::string stamp = std::to_string(timeStamp_);
    run({
        {"-chkimg,@FIND\\x.tov", 0, passed},
        {"-chkimg,@FIND[ID:" + stamp + "]\\x.tov", 0, passed},
        {"-chkimg,@FIND[id:" + std::to_string(timeStamp_ + 1) + "]\\x.tov", 1, notFound("x.tov")},
        {"-chkimg,@FIND\\none.tov", 1, notFound("none.tov")},
        {"-chkimg,@FIND[ID:]\\x.tov", 1, "@FIND timestamp specified, but invalid"},
        {"-chkimg,@FIND[XX:1]\\x.tov", 1, "@FIND timestamp specified, but invalid"},
        {"-clone,mode=load,src=@FIND\\x.tov,dst=2", 0, ""},
    });

    // On D: only, in a folder; then on both drives.
    fs::rename(path("x.tov"), path("D") / "sub" / "y.tov");
    run({
        {"-chkimg,@FIND\\sub\\y.tov", 0, passed},
        {"-clone,mode=load,dst=2,src=@FIND[ID:" + stamp + "]\\sub\\y.tov", 0, ""},
        {"-chkimg,@FIND\\x.tov", 1, notFound("x.tov")},
    });
    fs::create_directories(path("sub"));
    fs::copy_file(path("D") / "sub" / "y.tov", path("sub") / "y.tov");
    run({
        {"-chkimg,@FIND\\sub\\y.tov", 1, "@FIND found multiple drives with the specified file"},
        {"-clone,mode=load,src=@FIND\\sub\\y.tov,dst=2", 1, "@FIND found multiple drives with the specified file"},
    });
}

// The identifier's path runs to the end of the value: the locator is the
// switch's last key.
TEST_F(LocatorRun, MatchDiskNamesTheVolumeByDriveLetterOrByItsDiskAndStart)
{
    std::string out;
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(path("source.img")) + "@@1M " + quoted(path("x.tov")) + " ::X.TOV", &out))
        << out;
    fs::copy_file(path("x.tov"), path("D") / "sub" / "y.tov");
    const std::string volume = "@MATCHDISK<Volume=<Disk=<DiskSignatureNt=0x12345678>,PartitionOffset=2048>>";
    run({
        {"-clone,mode=load,dst=2,src=@MATCHDISKd:/sub/y.tov", 0, ""},
        {"-clone,mode=load,dst=2,src=" + volume + "/X.TOV", 0, ""},
        {"-clone,mode=load,dst=2,src=@MATCHDISK<Volume=<Disk=<DiskSignatureNt=0x12345679>,PartitionOffset=2048>>/X.TOV",
         1, kNotMatched},
        {"-clone,mode=load,dst=2,src=@MATCHDISK<Volume=<Disk=<DiskSignatureNt=0x12345678>,PartitionOffset=4096>>/X.TOV",
         1, kNotMatched},
        {"-clone,mode=load,dst=2,src=@MATCHDISK<Volume=>/X.TOV", 1, kNotMatched},
    });

    // The conversion's steps, in the debug log.
    const ProgramResult traced = program({"-*5", "-clone,mode=load,dst=2,src=" + volume + "/X.TOV"});
    ASSERT_EQ(traced.exitCode, 0) << traced.output;
    expectRestored();
    const std::string log = folder_.read("tovralog.txt");
    for (const std::string& line :
         {"Converting URI:" + volume.substr(10) + "/X.TOV\n",
          std::string("Filling attribute 'DiskSignatureNt' with value '0x12345678'\n"),
          std::string("Filling attribute 'PartitionOffset' with value '2048'\n"),
          std::string("Volume on system================Attribute dump\n"), std::string("Appending path:/X.TOV\n"),
          std::string("Result is:1:1:/X.TOV\n"), std::string("Resulting URI before slash switch:1:1:/X.TOV\n"),
          std::string("Resulting URI after slash switch:1:1:\\X.TOV\n")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 6000);
}

} // namespace
} // namespace Tovra::Testing
