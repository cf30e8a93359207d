// Volumes of the machine description named by "@OS" drive letters: a FAT,
// ext4 or NTFS volume captured through the OS-volumes disk and restored onto
// another volume named the same way and onto a partition of a disk (never
// onto the OS-volumes disk as a whole), proved
// by the filesystem's checker and the files read back.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kVolumeBytes = 32u << 20;

enum class Fs { Fat, Ext4, Ntfs };

// A path as a field of the machine description.
std::string field(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

struct Case {
    const char* what;
    Fs fs;
    const char* captureMode;
    const char* partitionType; // of the disk partition restored onto
};

class OsVolumesRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.fat", "mcopy", "fsck.fat", "mkfs.ext4", "e2fsck", "debugfs", "mkntfs", "ntfscp",
                                 "ntfscat", "ntfsfix", "sfdisk"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // The volume image with the files in it.
    void makeVolume(const fs::path& image, Fs kind)
    {
        folder_.makeImage(image.filename().string(), kVolumeBytes);
        const fs::path files = path("files");
        fs::create_directories(files);
        for (const File& f : files_)
            writeFile(files / f.name, f.data);
        std::string command;
        switch (kind) {
        case Fs::Fat:
            command = "mkfs.fat -F 16 -n OSVOL " + quoted(image) + " >/dev/null";
            for (const File& f : files_)
                command += " && mcopy -i " + quoted(image) + " " + quoted(files / f.name) + " ::" + f.name;
            break;
        case Fs::Ext4:
            command = "mkfs.ext4 -q -F -d " + quoted(files) + " " + quoted(image);
            break;
        case Fs::Ntfs:
            command = "mkntfs -q -F -f " + quoted(image) + " >/dev/null 2>&1";
            for (const File& f : files_)
                command +=
                    " && ntfscp -f " + quoted(image) + " " + quoted(files / f.name) + " " + f.name + " >/dev/null 2>&1";
            break;
        }
        ASSERT_TRUE(shellOk(command)) << command;
    }

    // The checker passes the volume and every file reads back as written.
    void expectVolume(const fs::path& image, Fs kind, const std::string& where)
    {
        SCOPED_TRACE(where);
        std::string output;
        const std::string check = kind == Fs::Fat    ? "fsck.fat -n " + quoted(image)
                                  : kind == Fs::Ext4 ? "e2fsck -fn " + quoted(image)
                                                     : "ntfsfix -n " + quoted(image);
        EXPECT_TRUE(shellOk(check + " 2>&1", &output)) << output;
        for (const File& f : files_) {
            const fs::path back = path("back-" + f.name);
            fs::remove(back);
            const std::string read =
                kind == Fs::Fat    ? "mcopy -n -i " + quoted(image) + " ::" + f.name + " " + quoted(back)
                : kind == Fs::Ext4 ? "debugfs -R " + quoted(fs::path("dump /" + f.name + " " + back.string())) + " " +
                                         quoted(image) + " 2>/dev/null"
                                   : "ntfscat " + quoted(image) + " " + f.name + " > " + quoted(back);
            ASSERT_TRUE(shellOk(read)) << read;
            EXPECT_TRUE(readFile(back) == f.data) << f.name;
        }
    }

    ProgramResult clone(const std::string& mode, const std::string& source, const std::string& destination)
    {
        return program({"-clone,mode=" + mode + ",src=" + source + ",dst=" + destination});
    }

    std::vector<File> files_{{"HELLO.TXT", "on the system's volume\n"},
                             {"DATA.BIN", randomBytes(300000, 17)},
                             {"SMALL.BIN", randomBytes(5000, 18)}};
};

TEST_F(OsVolumesRun, AVolumeNamedByItsLetterIsCapturedAndRestoredOntoAVolumeAndAPartition)
{
    const Case cases[] = {
        {"FAT16 by pdump", Fs::Fat, "pdump", "6"},
        {"ext4 by pcreate", Fs::Ext4, "pcreate", "83"},
        {"NTFS by pdump", Fs::Ntfs, "pdump", "7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(n++);
        const fs::path source = path("source" + tag + ".img");
        const fs::path blank = path("blank" + tag + ".img");
        const fs::path disk = path("disk" + tag + ".img");
        makeVolume(source, c.fs);
        folder_.makeImage(blank.filename().string(), kVolumeBytes);
        folder_.makeImage(disk.filename().string(), 2 * kVolumeBytes);
        ASSERT_TRUE(shellOk("printf 'label: dos\\nstart=2048, size=" + std::to_string(kVolumeBytes / kSector) +
                            ", type=" + c.partitionType + "\\n' | sfdisk -q " + quoted(disk)));
        describe({disk.string()}, "volume D: device=" + field(source) + "\nvolume E: device=" + field(blank) + "\n");
        const std::string before = sha256(source);

        const std::string image = "C:\\os" + tag + ".tov";
        ProgramResult result = clone(c.captureMode, "@OS:D:", image);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(sha256(source), before) << "the captured volume is left as it was";

        // The OS-volumes disk (80) is no whole-disk destination.
        result = clone("load", image, "80");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("Invalid destination drive"), std::string::npos) << result.output;
        EXPECT_EQ(sha256(source), before) << "the system volume was written";

        result = clone("pload", image + ":1", "@OS:E:");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectVolume(blank, c.fs, "on the volume E:");

        result = clone("pload", image + ":1", "1:1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectTableValid(disk, false);
        const fs::path partition = path("partition" + tag + ".img");
        copySectors(disk, 2048, partition, 0, kVolumeBytes / kSector);
        expectVolume(partition, c.fs, "on partition 1 of disk 1");
    }
}

TEST_F(OsVolumesRun, ALetterThatNamesNoVolumeOfTheDiskIsRefusedWithoutWriting)
{
    const fs::path source = path("source.img");
    makeVolume(source, Fs::Fat);
    const fs::path disk = folder_.makeImage("disk.img", 2 * kVolumeBytes);
    const std::string before = sha256(source);
    struct Refusal {
        const char* what;
        const char* sector;
        const char* letter;
    };
    // A volume of 512-byte blocks is no partition of an OS-volumes disk of
    // 4096-byte sectors, which a 4096-byte disk of the machine gives it.
    const Refusal refusals[] = {{"a letter of no volume", "512", "@OS:Q:"},
                                {"a volume of other sectors than the disk's", "4096", "@OS:D:"}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        folder_.write("machine.txt", "disk 0 " + field(disk) + " sector=" + r.sector + "\nvolume C: dir=" +
                                         field(folder_.path()) + "\nvolume D: device=" + field(source) + "\n");
        const ProgramResult result = clone("pdump", r.letter, "C:\\refused.tov");
        EXPECT_NE(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("Invalid source partition specified"), std::string::npos) << result.output;
        EXPECT_FALSE(folder_.exists("refused.tov"));
        EXPECT_EQ(sha256(source), before);
    }
}

} // namespace
} // namespace Tovra::Testing
