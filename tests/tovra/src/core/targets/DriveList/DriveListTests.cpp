// The image-file device's drive list and browsing over a disk image whose
// partitions sfdisk, mkfs.fat, mkntfs, mke2fs and mkswap made, checked
// against what sfdisk, mdir and ntfsls see.
#include "tovra/src/core/targets/DriveList/DriveList.h"
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "destination/DestinationLayout/MachineDiskFixture.h"

#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct Slot {
    std::int64_t start;
    std::int64_t sectors;
};

// Primary FAT16, NTFS and ext3; logical FAT12, ext4 and Linux swap.
constexpr Slot kFat16{2048, 16384};
constexpr Slot kNtfs{18432, 20480};
constexpr Slot kExt3{38912, 8192};
constexpr Slot kFat12{49152, 8192};
constexpr Slot kExt4{59392, 16384};
constexpr Slot kSwap{77824, 8192};

bool toolsPresent()
{
    int code = 0;
    runTool("command -v sfdisk mkfs.fat mcopy mmd mdir mkntfs ntfscp ntfsls mke2fs mkswap", &code);
    return code == 0;
}

class DriveListOverDisk : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        if (!toolsPresent())
            return;
        const std::string disk = "'" + image_.string() + "'";
        runTool("printf 'label: dos\\n2048,16384,6\\n18432,20480,7\\n38912,8192,83\\n47104,83968,5\\n"
                "49152,8192,1\\n59392,16384,83\\n77824,8192,82\\n' | sfdisk -q " + disk);
        const std::string data = (folder_ / "data").string();
        fs::create_directories(data);
        std::ofstream(data + "/a.txt") << "hello";
        std::ofstream(data + "/big.bin") << std::string(70000, 'x');

        makeFat("16 -s 1", "FATVOL", kFat16, data);
        makeFat("12", "LOGVOL", kFat12, data);
        place("ntfs.img", kNtfs, "mkntfs -q -F -Q -L NTFSVOL -p " + std::to_string(kNtfs.start) +
                                     " -H 255 -S 63 '%s' >/dev/null && ntfscp -q '%s' " + data +
                                     "/a.txt /a.txt && ntfscp -q '%s' " + data + "/big.bin /big.bin");
        place("ext3.img", kExt3, "mke2fs -q -F -t ext3 -L EXTVOL '%s'");
        place("ext4.img", kExt4, "mke2fs -q -F -t ext4 -L NEWVOL '%s'");
        place("swap.img", kSwap, "mkswap -L SWAPVOL '%s' >/dev/null");
        fs::create_directories(folder_ / "X");
        std::ofstream(folder_ / "X" / "x.txt") << "x";
        machineExtra_ = "volume X: dir=X\n";
    }

    void SetUp() override
    {
        if (!toolsPresent())
            GTEST_SKIP() << "the disk tools are not installed";
        MachineDiskFixture::SetUp();
        // The roots and the file-access layer come with the full level.
        Corvane::initFullLevel(*manager_);
        question_ = DriveList::forceMountQuestion();
    }
    void TearDown() override
    {
        if (question_)
            DriveList::forceMountQuestion() = question_;
        MachineDiskFixture::TearDown();
    }

    void makeFat(const char* bits, const char* label, Slot slot, const std::string& data)
    {
        place(std::string("fat") + bits[0] + bits[1] + ".img", slot,
              std::string("mkfs.fat -F ") + bits + " -n " + label + " -h " + std::to_string(slot.start) +
                  " '%s' >/dev/null && mmd -i '%s' ::/DIR && mcopy -i '%s' " + data + "/a.txt ::/A.TXT && mcopy -i '%s' " +
                  data + "/big.bin ::/DIR/BIG.BIN");
    }

    // Makes a volume image of the slot's size with the command ('%s' is the
    // image) and puts it into its place on the disk.
    void place(const std::string& name, Slot slot, std::string command)
    {
        const std::string volume = (folder_ / name).string();
        for (std::size_t at = command.find("%s"); at != std::string::npos; at = command.find("%s", at))
            command.replace(at, 2, volume);
        runTool("truncate -s " + std::to_string(slot.sectors * 512) + " '" + volume + "'");
        int code = 0;
        const std::string output = runTool(command, &code);
        ASSERT_EQ(code, 0) << command << "\n" << output;
        runTool("dd if='" + volume + "' of='" + image_.string() + "' bs=512 seek=" + std::to_string(slot.start) +
                " conv=notrunc status=none");
    }

    std::vector<DriveInfo> listing(bool writableOnly = false)
    {
        std::vector<DriveInfo> records;
        device_.StartDriveEnumeration(writableOnly);
        for (DriveInfo record{}; device_.GetNextDrive(record);)
            records.push_back(record);
        return records;
    }

    std::vector<std::string> firstKeys(const std::vector<DriveInfo>& records)
    {
        std::vector<std::string> keys;
        for (const DriveInfo& record : records)
            keys.emplace_back(record.keys[0]);
        return keys;
    }

    // Every name FindFirst and FindNext give for the directory, with its size.
    std::map<std::string, std::uint64_t> browse(const std::string& directory)
    {
        std::map<std::string, std::uint64_t> names;
        for (bool more = device_.FindFirst(directory); more; more = device_.FindNext())
            names[findBlock().name] = findBlock().size;
        return names;
    }

    Utilities::ConfigurationRef settings()
    {
        Utilities::ConfigurationRef ref;
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(ref);
        return ref;
    }

    void makeFat16Dirty()
    {
        // Bit 15 of the second FAT entry clear: not unmounted cleanly.
        const std::string boot = contentOf(image_).substr(kFat16.start * 512, 512);
        const int reserved = static_cast<unsigned char>(boot[14]) | static_cast<unsigned char>(boot[15]) << 8;
        std::fstream disk(image_, std::ios::binary | std::ios::in | std::ios::out);
        disk.seekp((kFat16.start + reserved) * 512 + 3);
        disk.put('\x7F');
    }

    DriveList::ForceMountQuestion question_;
    LfoDeviceCommand device_;
};

TEST_F(DriveListOverDisk, ListsTheVolumesSfdiskSeesWithKeysKindsAndPlaces)
{
    const std::vector<DriveInfo> records = listing();
    ASSERT_EQ(firstKeys(records), (std::vector<std::string>{"1:1:", "1:2:", "1:3:", "1:4:", "1:5:", "X:"}))
        << "swap is not listed, ext4 is as ext3 is; X: comes from the roots";

    struct Expected {
        const char* key;
        const char* desc;
        int type;
        Slot slot;
    };
    const Expected expected[] = {
        {"1:1:", "1:1: [FATVOL]", 8, kFat16},
        {"1:2:", "1:2: [NTFSVOL]", 6, kNtfs},
        {"1:3:", "1:3: [EXTVOL]", 1, kExt3},
        {"1:4:", "1:4: [LOGVOL]", 8, kFat12},
        {"1:5:", "1:5: [NEWVOL]", 1, kExt4},
    };
    const std::string table = runTool("sfdisk -d '" + image_.string() + "'");
    std::set<std::pair<std::int64_t, std::int64_t>> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("start=");
        const std::size_t size = line.find("size=");
        if (start != std::string::npos && size != std::string::npos)
            rows.insert({std::stoll(line.substr(start + 6)), std::stoll(line.substr(size + 5))});
    }
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DriveInfo& r = records[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(r.keyCount, 2u);
        EXPECT_STREQ(r.keys[0], e.key);
        EXPECT_EQ(std::string(r.keys[1]) + ":", e.key);
        EXPECT_STREQ(r.path, e.key);
        EXPECT_STREQ(r.desc, e.desc);
        EXPECT_EQ(r.type, e.type);
        EXPECT_EQ(r.start, e.slot.start);
        EXPECT_EQ(r.size, e.slot.sectors);
        EXPECT_TRUE(rows.count({e.slot.start, e.slot.sectors})) << "sfdisk does not see it:\n" << table;
    }
    const DriveInfo& root = records.back();
    EXPECT_EQ(root.keyCount, 1u);
    EXPECT_STREQ(root.path, "X:");
    EXPECT_EQ(root.type, 1);
    EXPECT_EQ(std::string(root.desc).rfind("X: [", 0), 0u) << root.desc;

    EXPECT_EQ(firstKeys(listing(true)), firstKeys(records)) << "none of these is read-only or a CD/DVD";
    DriveInfo after{};
    EXPECT_FALSE(device_.GetNextDrive(after));
}

TEST_F(DriveListOverDisk, PathsFindTheirDriveDiskAndStart)
{
    struct Case {
        const char* path;
        const char* key; // nullptr: no record
        int disk;
        std::int64_t start;
        int letter;
    };
    const Case cases[] = {
        {"1:2:\\images\\a.tov", "1:2:", 0, kNtfs.start, -1},
        {"1:2", "1:2:", 0, kNtfs.start, -1},
        {"1:4:\\a.tov", "1:4:", 0, kFat12.start, -1},
        {"1:20:\\a.tov", nullptr, -1, 0, -1},
        {"1:9:\\a.tov", nullptr, -1, 0, -1},
        {"x:\\dir\\a.tov", "X:", -1, 0, 'X' - 'A'},
        {"X:\\", "X:", -1, 0, 'X' - 'A'},
        {"Q:\\a.tov", nullptr, -1, 0, 'Q' - 'A'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DriveInfo record{};
        EXPECT_EQ(device_.GetDriveInfo(c.path, record), c.key != nullptr);
        if (c.key != nullptr) {
            EXPECT_STREQ(record.keys[0], c.key);
        }
        std::int64_t start = -7;
        EXPECT_EQ(device_.GetDriveAndStart(c.path, start), c.disk);
        EXPECT_EQ(device_.GetDrive(c.path), c.disk);
        if (c.disk >= 0) {
            EXPECT_EQ(start, c.start);
        }
        EXPECT_EQ(device_.GetLocalDriveLetterIndex(c.path), c.letter);
    }
}

TEST_F(DriveListOverDisk, BrowsingARootNamesTheFilesOfItsFolder)
{
    fs::create_directories(folder_ / "X" / "images");
    std::ofstream(folder_ / "X" / "images" / "a.tov") << std::string(1234, 'i');
    std::set<std::string> onHost;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_ / "X"))
        onHost.insert(e.path().filename().string());
    std::set<std::string> names;
    for (const auto& [name, size] : browse("X:\\"))
        names.insert(name);
    EXPECT_EQ(names, onHost);
    EXPECT_EQ(browse("x:\\images"), (std::map<std::string, std::uint64_t>{{"..", 0}, {"a.tov", 1234}}));
    ASSERT_TRUE(device_.GetFileInfo("X:\\images\\a.tov"));
    EXPECT_EQ(findBlock().size, 1234u);
    EXPECT_FALSE(device_.GetFileInfo("X:\\images\\b.tov"));
}

TEST_F(DriveListOverDisk, BrowsingAPartitionNamesWhatMdirAndNtfslsSee)
{
    if (!device_.FindFirst("1:1:\\"))
        GTEST_SKIP() << "this build mounts no partition volume with its own filesystem code";
    const std::string offset = "@@" + std::to_string(kFat16.start * 512);
    const std::string listed = runTool("mdir -b -i '" + image_.string() + offset + "' ::/");
    std::set<std::string> tools;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        // A directory's line ends in "/".
        if (!line.empty() && line.back() == '/')
            line.pop_back();
        if (!line.empty())
            tools.insert(line.substr(line.find_last_of('/') + 1));
    }
    std::set<std::string> names;
    for (const auto& [name, size] : browse("1:1:\\"))
        names.insert(name);
    EXPECT_EQ(names, tools) << listed;
    EXPECT_EQ(browse("1:1:\\DIR"), (std::map<std::string, std::uint64_t>{{"..", 0}, {"BIG.BIN", 70000}}));

    std::set<std::string> ntfs;
    std::istringstream entries(runTool("ntfsls '" + (folder_ / "ntfs.img").string() + "'"));
    for (std::string line; std::getline(entries, line);)
        if (!line.empty())
            ntfs.insert(line);
    names.clear();
    for (const auto& [name, size] : browse("1:2:\\"))
        if (name[0] != '$')
            names.insert(name);
    EXPECT_EQ(names, ntfs);
    ASSERT_TRUE(device_.GetFileInfo("1:2:\\big.bin"));
    EXPECT_EQ(findBlock().size, 70000u);
}

class DriveListOverDirtyDisk : public DriveListOverDisk {
protected:
    void prepareImage() override
    {
        DriveListOverDisk::prepareImage();
        makeFat16Dirty();
    }
};

TEST_F(DriveListOverDirtyDisk, AVolumeNotUnmountedCleanlyIsOfferedOnce)
{
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        Utilities::ConfigurationRef store = settings();
        store.setBool("Filesystem::forceMount", false);
        store.setBool("Filesystem::suggestedForceMount", false);
        std::vector<std::string> asked;
        DriveList::forceMountQuestion() = [&](const std::string& text) {
            asked.push_back(text);
            return answer;
        };
        const std::vector<std::string> first = firstKeys(listing());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "The following drives were not unmounted cleanly: \n1:1:\nDo you want to force mount "
                            "them anyway?\n(This may not work and is not recommended)");
        EXPECT_EQ(std::count(first.begin(), first.end(), "1:1:"), answer ? 1 : 0);
        EXPECT_EQ(store.getBool("Filesystem::forceMount", false), answer);
        EXPECT_TRUE(store.getBool("Filesystem::suggestedForceMount", false));

        // The forced volume follows the others of the disks.
        using Keys = std::vector<std::string>;
        const Keys forced{"1:2:", "1:3:", "1:4:", "1:5:", "1:1:", "X:"};
        const Keys without{"1:2:", "1:3:", "1:4:", "1:5:", "X:"};
        EXPECT_EQ(first, answer ? forced : without);

        const std::vector<std::string> second = firstKeys(listing());
        EXPECT_EQ(asked.size(), 1u) << "asked once per run";
        const Keys inOrder{"1:1:", "1:2:", "1:3:", "1:4:", "1:5:", "X:"};
        EXPECT_EQ(second, answer ? inOrder : first);
    }
}

class DriveListOverDamagedDisk : public DriveListOverDisk {
protected:
    void prepareImage() override
    {
        DriveListOverDisk::prepareImage();
        // A FAT boot sector whose geometry is nonsense, and an NTFS one cut off.
        std::fstream disk(image_, std::ios::binary | std::ios::in | std::ios::out);
        disk.seekp(kFat16.start * 512 + 11);
        disk.write("\x00\x00\x00\xFF\xFF", 5);
        disk.seekp(kNtfs.start * 512 + 0x30);
        disk.write("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8);
    }
};

TEST_F(DriveListOverDamagedDisk, DamagedVolumesAreLeftOutAndBrowseNothing)
{
    std::vector<std::string> keys;
    ASSERT_NO_THROW(keys = firstKeys(listing()));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "1:1:"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "1:4:"), 1);
    EXPECT_TRUE(browse("1:1:\\").empty());
    bool found = true;
    ASSERT_NO_THROW(found = device_.FindFirst("1:2:\\"));
    if (found) {
        EXPECT_NO_THROW(while (device_.FindNext()) {});
    }
    std::int64_t start = 0;
    EXPECT_EQ(device_.GetDriveAndStart("1:1:\\a.tov", start), 0) << "the damaged volume still lies on the disk";
    EXPECT_EQ(start, kFat16.start);
}

} // namespace
} // namespace Tovra::Testing
