// What the update reads and rewrites on a destination, without its disks:
// boot.ini options and msdos.sys installations from files, the BCD store's
// loaders and default, the MountedDevices values of a SYSTEM hive made with
// hivex and read back with hivexget, the drive-letter map and the recovery
// console's boot sector.
#include "BcdElements.h"
#include "TestSupport/HiveFixture.h"

#include "TvRegUpd/OsDrives.h"
#include "TvRegUpd/WindowsBootConfig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tovra::TvRegUpd;
using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;
using BcdTest::elementReg;
using BcdTest::mbr;
using BcdTest::objectReg;
using BcdTest::regHex;

namespace {

// The text is stored byte for byte, so the CR LF line ends reach the parser as written in the
// tables.
std::shared_ptr<HostFileStream> textFile(TempDir& dir, const std::string& name, const std::string& text)
{
    writeBytes(dir.file(name), Bytes(text.begin(), text.end()));
    return std::make_shared<HostFileStream>(dir.file(name), true);
}

// Each text goes through enumBootOptions as a file of its own. Options are expected in file order,
// except that the default line, which stands before the entries, is reported after them.
TEST(BootIniOptions, EveryArcEntryAndTheDefault)
{
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::pair<int, std::u16string>> partitionAndPath; // in order
        std::vector<std::u16string> descriptions;
        int defaults;
    };
    // In the first text the default names partition 2 while the listed entry names partition 1, so
    // it becomes an option of its own, described as "default". The CMDCONS line starts with a
    // drive letter instead of an ARC name and yields nothing. The last text has a usable entry but
    // no section header, so no option comes out of it.
    const Case cases[] = {
        {"XP with a default",
         "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
         "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n"
         "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n",
         {{1, u"\\WINDOWS"}, {2, u"\\WINDOWS"}},
         {u"\"Microsoft Windows XP\" /fastdetect", u"default"},
         1},
        {"scsi names, no default",
         "[operating systems]\r\nscsi(0)disk(1)rdisk(0)partition(3)\\WINNT=\"Windows 2000\"\r\n",
         {{3, u"\\WINNT"}},
         {u"\"Windows 2000\""},
         0},
        {"an ARC name without a path is dropped",
         "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)=\"none\"\r\n",
         {},
         {},
         0},
        {"not an ini file", "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=x\r\n", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::vector<BootOption> options = WindowsBootConfig::enumBootOptions(textFile(dir, "boot.ini", c.text));
        // The loop indexes the expected vectors by the option's position, so a wrong count has to
        // end the test here.
        ASSERT_EQ(options.size(), c.partitionAndPath.size());
        int defaults = 0;
        for (std::size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(options[i].partition, c.partitionAndPath[i].first);
            EXPECT_EQ(options[i].path, c.partitionAndPath[i].second);
            EXPECT_EQ(options[i].description, c.descriptions[i]);
            defaults += options[i].isDefault ? 1 : 0;
        }
        EXPECT_EQ(defaults, c.defaults);
        // back() needs a non-empty list; with one default expected, the size check above has
        // already ensured that.
        if (c.defaults == 1) {
            EXPECT_TRUE(options.back().isDefault) << "the default comes last";
        }
    }
}

// The volume name given to analyseMsdosSys replaces the drive of WinDir, whatever its letter: with
// "2:1", D:\WIN95 becomes 2:1\WIN95. A WinDir without a drive is kept as it stands.
TEST(MsdosSys, OneInstallationNamedByItsVersion)
{
    struct Case {
        const char* text;
        std::u16string path; // empty: no installation
        std::u16string description;
    };
    // Both WinDir and WinVer are needed: an empty or absent WinDir, or no WinVer, lists nothing. A
    // version that is not matched, such as 4.00.950, still gives an installation, whose
    // description then ends after the space.
    const Case cases[] = {
        {"[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nWinVer=4.10.1998\r\n", u"2:1\\WINDOWS",
         u"Microsoft Windows 98"},
        {"[Paths]\r\nWinDir=D:\\WIN95\r\n[Options]\r\nWinVer=4.00.1995\r\n", u"2:1\\WIN95", u"Microsoft Windows 95"},
        {"[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nWinVer=4.00.950\r\n", u"2:1\\WINDOWS", u"Microsoft Windows "},
        {"[Paths]\r\nWinDir=WINDOWS\r\n[Options]\r\nWinVer=4.10.1998\r\n", u"WINDOWS", u"Microsoft Windows 98"},
        {"[Paths]\r\nWinDir=\r\n[Options]\r\nWinVer=4.10.1998\r\n", u"", u""},
        {"[Paths]\r\nWinDir=C:\\WINDOWS\r\n", u"", u""},
        {"[Options]\r\nWinVer=4.10.1998\r\n", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        // Results are appended to the caller's list, so each row starts with an empty one.
        WindowsInstallList list;
        WindowsBootConfig::analyseMsdosSys(u"2:1", textFile(dir, "msdos.sys", c.text), list);
        if (c.path.empty()) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].path, c.path);
        EXPECT_EQ(list[0].description, c.description);
        // An msdos.sys installation has no BCD object behind it, hence no identifier, and it is
        // not marked as default.
        EXPECT_FALSE(list[0].isDefault);
        EXPECT_TRUE(list[0].identifier.empty());
    }
}

// The default element and the display order are read from the object with this identifier, so the
// store must carry the boot manager under exactly this name.
const char* const kBootmgr = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const kFirst = "{11111111-0000-0000-0000-000000000001}";
const char* const kSecond = "{11111111-0000-0000-0000-000000000002}";
// This loader gets a device but no system root, which makes it the one that must be missing from
// the list.
const char* const kNoRoot = "{11111111-0000-0000-0000-000000000003}";

class BcdInstalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so the body can rely on the
        // tool.
        if (!haveTool("hivexregedit"))
            GTEST_SKIP() << "hivexregedit (libwin-hivex-perl) missing";
    }
    // Loaders on the store's own partition; the boot manager's elements as given.
    WindowsInstallList installs(const std::string& managerElements, const char* secondDescription = "\"Second\"")
    {
        const std::string boot = regHex(BcdTest::element(BcdTest::device(5, BcdTest::gptPartition(0, 0))));
        // Starting from an empty hive on each call keeps the boot manager elements of one case out
        // of the next.
        writeBytes(dir.file("BCD"), minimalHive());
        // Element 22000002 holds the loader's system root and 12000004 its description. The root
        // is escaped twice, for C++ and for the registry text: four backslashes in the source are
        // two in the .reg file and one in the hive.
        mergeRegistryText(
            dir.file("BCD"), dir.file("bcd.reg"),
            "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" + objectReg(kBootmgr, 0x10100002, managerElements) +
                objectReg(kFirst, 0x10200003,
                          elementReg(kFirst, "21000001", boot) + elementReg(kFirst, "22000002", "\"\\\\Windows\"") +
                              elementReg(kFirst, "12000004", "\"First\"")) +
                objectReg(kSecond, 0x10200003,
                          elementReg(kSecond, "21000001", boot) + elementReg(kSecond, "22000002", "\"\\\\WinNT\"") +
                              elementReg(kSecond, "12000004", secondDescription)) +
                objectReg(kNoRoot, 0x10200003, elementReg(kNoRoot, "21000001", boot)));
        // Opened only after the tool has finished merging, because the hive is read from the file
        // as it is at that moment.
        NtRegistryHiveRef store =
            NtRegistryHive::make(std::make_shared<HostFileStream>(dir.file("BCD"), true), u"BCD", true, true);
        WindowsInstallList list;
        WindowsBootConfig config(1);
        // The volume name is put before each system root, so \WinNT is listed as 3:2\WinNT.
        config.enumBcdWindowsInstalls(*store, u"3:2", list);
        return list;
    }
    // Gives the first entry flagged as default, or an empty path if there is none, which the cases
    // expect when no loader is chosen.
    static std::u16string defaultPath(const WindowsInstallList& list)
    {
        for (const WindowsInstall& install : list)
            if (install.isDefault)
                return install.path;
        return {};
    }

    TempDir dir;
};

// Loaders without a system root are not listed; the default element wins
// over the display order, which is read only without it.
TEST_F(BcdInstalls, DefaultFromTheBootManager)
{
    // Registry text for a multi-string: UTF-16 little-endian bytes, so '{' is written as 7b,00.
    // Each identifier ends in a zero and one more zero ends the list.
    const std::string order = std::string("hex(7):") + [] {
        std::string text;
        // The zeros are appended as single characters because appending a C string stops at its
        // terminator and would drop them.
        for (char c : std::string(kSecond) + '\0' + kFirst + '\0' + '\0') {
            text += (text.empty() ? "" : ",");
            // One item such as "7b,00" takes five characters and a terminator, which fits the
            // eight bytes.
            char byte[8];
            std::snprintf(byte, sizeof byte, "%02x,00", static_cast<unsigned char>(c));
            text += byte;
        }
        return text;
    }();
    struct Case {
        const char* what;
        std::string elements;
        std::u16string defaultPath;
    };
    // Both ways of naming a default choose the second loader, so merely taking the first one
    // listed would fail. In the third case the display order also starts with the second loader,
    // yet nothing is default: a default element that matches no loader does not fall back to the
    // order.
    const Case cases[] = {
        {"default element", elementReg(kBootmgr, "23000003", std::string("\"") + kSecond + "\""), u"3:2\\WinNT"},
        {"display order", elementReg(kBootmgr, "24000001", order), u"3:2\\WinNT"},
        {"default element naming no loader, display order unread",
         elementReg(kBootmgr, "23000003", "\"{00000000-0000-0000-0000-000000000000}\"") +
             elementReg(kBootmgr, "24000001", order),
         u""},
        {"neither", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowsInstallList list = installs(c.elements);
        // Three loaders are in the store; the one without a system root accounts for the
        // difference.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].path, u"3:2\\Windows");
        EXPECT_EQ(list[0].description, u"First");
        // The range constructor widens each char to char16_t, which is enough because the
        // identifier is plain ASCII.
        EXPECT_EQ(list[0].identifier, std::u16string(kFirst, kFirst + std::strlen(kFirst)));
        EXPECT_EQ(list[1].path, u"3:2\\WinNT");
        EXPECT_EQ(defaultPath(list), c.defaultPath);
    }
}

// The identifier takes no part in the comparison: {a} and {b} differ but count as one. The second
// argument names the default, and an entry whose own identifier equals it gets the flag, as {d}
// does. The last entry is flagged although no default was passed.
TEST(WindowsInstalls, TheSameInstallationIsListedOnce)
{
    WindowsInstallList list;
    WindowsBootConfig::addWindowsInstall(list, u"", u"1:1", u"\\Windows", u"Windows", u"{a}");
    WindowsBootConfig::addWindowsInstall(list, u"", u"1:1", u"\\Windows", u"Windows", u"{b}");
    EXPECT_EQ(list.size(), 1u) << "same path, description and default flag";
    WindowsBootConfig::addWindowsInstall(list, u"", u"1:1", u"\\Windows", u"Windows again", u"{c}");
    EXPECT_EQ(list.size(), 2u);
    WindowsBootConfig::addWindowsInstall(list, u"{d}", u"1:1", u"\\Windows", u"Windows", u"{d}");
    ASSERT_EQ(list.size(), 3u) << "the default one differs by its flag";
    EXPECT_TRUE(list[2].isDefault);
    WindowsBootConfig::addWindowsInstall(list, u"", u"1:2", u"\\Windows", u"Windows",
                                         u"{fa926493-6f1c-4193-a414-58f0b2456d1e}");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[3].isDefault) << "the always-default loader";
}

// The tests write a SYSTEM hive with one tool, change it through the code under test and read it
// back from the file with another, so what is compared is what reached the disk.
class MountedDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("hivexregedit") || !haveTool("hivexget"))
            GTEST_SKIP() << "hivexregedit or hivexget (libhivex-bin, libwin-hivex-perl) missing";
    }
    // Twelve bytes: the disk signature in four, then the partition's byte offset in eight.
    static Bytes mbrData(std::uint32_t signature, std::uint64_t offset)
    {
        Bytes b;
        BcdTest::put32(b, signature);
        BcdTest::put64(b, offset);
        return b;
    }
    // The eight-character prefix followed by the partition GUID, 24 bytes in all. Filling the GUID
    // with one repeated byte makes its field order irrelevant.
    static Bytes gptData(std::uint8_t tag)
    {
        Bytes b{'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
        b.resize(24, tag);
        return b;
    }
    // The location that gptData with the same tag describes. The disk GUID is set too, but the
    // registry value has no room for it, so it does not show in the expected bytes.
    static DiskLocation gpt(std::uint8_t tag)
    {
        DiskLocation l;
        std::memset(&l.partitionGuid, tag, sizeof l.partitionGuid);
        std::memset(&l.diskGuid, 0x77, sizeof l.diskGuid);
        return l;
    }
    // Replaces the whole hive, so a test may call it again for a new set of values. Names need
    // four backslashes in the source for each one in the hive, as the registry text escapes them
    // too.
    void makeHive(const std::string& values)
    {
        writeBytes(dir.file("SYSTEM"), minimalHive());
        mergeRegistryText(dir.file("SYSTEM"), dir.file("system.reg"),
                          "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n" + values + "\n");
    }
    bool update(const std::vector<LocationMove>& moves)
    {
        NtRegistryHiveRef hive =
            NtRegistryHive::make(std::make_shared<HostFileStream>(dir.file("SYSTEM")), u"SYSTEM", false, true);
        RegistryKeyRef key = hive->getRootKey()->getChildKey(u"MountedDevices", false);
        const bool changed = WindowsBootConfig::updateMountedDevices(*key, moves);
        // Changes must be in the file before value() looks, since that reads the file and not this
        // hive object.
        hive->flush();
        return changed;
    }
    Bytes value(const std::string& name) { return valueBytes(dir.file("SYSTEM"), "\\MountedDevices", name); }

    TempDir dir;
};

// Every value naming the old place is rewritten, whatever its name; values
// of other forms, other places and other types stay.
TEST_F(MountedDevices, ValuesFollowTheirPartitions)
{
    // C: and Volume{1} name the same place and must move together. D: shares their signature but
    // not the offset, and F: the offset but not the signature, so a match on one half alone would
    // change a value that has to stay.
    makeHive("\"\\\\DosDevices\\\\C:\"=" + regHex(mbrData(0x12345678, 32256)) + "\n\"\\\\??\\\\Volume{1}\"=" +
             regHex(mbrData(0x12345678, 32256)) + "\n\"\\\\DosDevices\\\\D:\"=" + regHex(mbrData(0x12345678, 1048576)) +
             "\n\"\\\\DosDevices\\\\E:\"=" + regHex(gptData(0x11)) +
             "\n\"\\\\DosDevices\\\\F:\"=" + regHex(mbrData(0x99999999, 32256)) + "\n\"Text\"=\"not binary\"\n");
    ASSERT_TRUE(update({{mbr(0x12345678, 32256), mbr(0xCAFEF00D, 2 << 20)}, {gpt(0x11), mbr(0xCAFEF00D, 9 << 20)}}));
    EXPECT_EQ(value("\\DosDevices\\C:"), mbrData(0xCAFEF00D, 2 << 20));
    EXPECT_EQ(value("\\??\\Volume{1}"), mbrData(0xCAFEF00D, 2 << 20));
    EXPECT_EQ(value("\\DosDevices\\D:"), mbrData(0x12345678, 1048576));
    EXPECT_EQ(value("\\DosDevices\\E:"), mbrData(0xCAFEF00D, 9 << 20)) << "a GPT value becomes the MBR form";
    EXPECT_EQ(value("\\DosDevices\\F:"), mbrData(0x99999999, 32256));
    EXPECT_EQ(run("hivexget '" + dir.file("SYSTEM") + "' '\\MountedDevices' Text"), "not binary\n");

    // The offset 32256 is still present under F:, but with another signature, so nothing matches
    // and the result is false.
    EXPECT_FALSE(update({{mbr(0x0BADF00D, 32256), mbr(0xCAFEF00D, 0)}})) << "nothing names the old place";
}

// Each value moves once, from its old place: partitions that swap, or
// move up one place each (a later entry's old place is an earlier one's
// new place), take their values along and no further.
TEST_F(MountedDevices, EachValueMovesOnceFromItsOldPlace)
{
    makeHive("\"\\\\DosDevices\\\\C:\"=" + regHex(mbrData(1, 100)) +
             "\n\"\\\\DosDevices\\\\D:\"=" + regHex(mbrData(1, 200)) + "\n");
    // Applying the moves one after another to the same value would take C: from 100 to 200 and
    // straight back to 100. Each value is therefore matched by the place it held before the
    // update.
    ASSERT_TRUE(update({{mbr(1, 100), mbr(1, 200)}, {mbr(1, 200), mbr(1, 100)}}));
    EXPECT_EQ(value("\\DosDevices\\C:"), mbrData(1, 200));
    EXPECT_EQ(value("\\DosDevices\\D:"), mbrData(1, 100));

    makeHive("\"\\\\DosDevices\\\\C:\"=" + regHex(mbrData(1, 200)) +
             "\n\"\\\\DosDevices\\\\D:\"=" + regHex(mbrData(1, 300)) + "\n");
    // The first move leads to its own old place and changes nothing here. C: goes from 200 to 300
    // and must stop there, although the next entry moves 300 to 500; only D:, which began at 300,
    // ends at 500.
    ASSERT_TRUE(update({{mbr(1, 100), mbr(1, 100)}, {mbr(1, 200), mbr(1, 300)}, {mbr(1, 300), mbr(1, 500)}}));
    EXPECT_EQ(value("\\DosDevices\\C:"), mbrData(1, 300));
    EXPECT_EQ(value("\\DosDevices\\D:"), mbrData(1, 500));

    makeHive("\"\\\\DosDevices\\\\C:\"=" + regHex(gptData(0x22)) + "\n");
    DiskLocation to = gpt(0x33);
    // The form written follows the new location: a GPT target keeps the prefix and GUID, while the
    // earlier test turned one into the signature form.
    ASSERT_TRUE(update({{gpt(0x22), to}}));
    EXPECT_EQ(value("\\DosDevices\\C:"), gptData(0x33));
}

// "OS.x:" letters come from the "\DosDevices\X:" values only.
TEST_F(MountedDevices, LetterMapOfDosDevicesValues)
{
    makeHive("\"\\\\DosDevices\\\\C:\"=" + regHex(mbrData(1, 100)) + "\n\"\\\\DosDevices\\\\X:\"=" +
             regHex(gptData(5)) + "\n\"\\\\??\\\\Volume{2}\"=" + regHex(mbrData(1, 200)) +
             "\n\"\\\\DosDevices\\\\E:\"=\"text\"\n" + "\"x\\\\DosDevices\\\\F:\"=" + regHex(mbrData(1, 400)) + "\n");
    NtRegistryHiveRef hive =
        NtRegistryHive::make(std::make_shared<HostFileStream>(dir.file("SYSTEM"), true), u"SYSTEM", true, true);
    const LetterMap letters =
        OsDrives::readMountedDeviceLetters(*hive->getRootKey()->getChildKey(u"MountedDevices", true));
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters.at(u'C'), mbrData(1, 100));
    EXPECT_EQ(letters.at(u'X'), gptData(5));
}

// The fill byte marks where a sector came from, so a merged result shows which bytes were copied.
// The name must have eight characters, since eight are copied; that is why "NTFS" is padded with
// spaces.
std::vector<std::uint8_t> bootSector(const char* oem, std::uint8_t fill)
{
    std::vector<std::uint8_t> s(512, fill);
    s[0] = 0xEB;
    s[1] = 0x58;
    s[2] = 0x90;
    std::memcpy(s.data() + 3, oem, 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// A FAT boot sector with the cluster count set by its sizes.
std::vector<std::uint8_t> fatSector(bool fat32, std::uint8_t fill)
{
    std::vector<std::uint8_t> s = bootSector("MSWIN4.1", fill);
    // Clears the parameter area up to 0x5A, as leftover fill bytes would be read as field values.
    std::memset(s.data() + 11, 0, 0x5A - 11);
    Tovra::Core::storeLittleEndian16(s.data() + 11, 512);
    s[13] = 1;
    Tovra::Core::storeLittleEndian16(s.data() + 14, fat32 ? 32 : 1);
    s[16] = 2;
    Tovra::Core::storeLittleEndian16(s.data() + 17, fat32 ? 0 : 512);
    s[21] = 0xF8;
    // FAT types are told apart by cluster count. With one sector per cluster this gives 200000 -
    // 32 - 2 * 1600 = 196768 clusters, above the FAT16 limit of 65524. The 16-bit size fields stay
    // zero so that the 32-bit ones count.
    if (fat32) {
        Tovra::Core::storeLittleEndian32(s.data() + 32, 200000);
        Tovra::Core::storeLittleEndian32(s.data() + 36, 1600);
        Tovra::Core::storeLittleEndian32(s.data() + 44, 2);
    } else {
        // Here 512 root entries of 32 bytes take 32 sectors, leaving 40000 - 1 - 2 * 160 - 32 =
        // 39647 clusters, within the FAT16 range.
        Tovra::Core::storeLittleEndian16(s.data() + 19, 40000);
        Tovra::Core::storeLittleEndian16(s.data() + 22, 160);
    }
    return s;
}

// The volume's sector keeps its parameters and takes the file's boot code;
// sectors of different kinds leave the file alone.
TEST(RecoveryConsoleSector, FileCodeOverVolumeParameters)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> volume;
        std::vector<std::uint8_t> file;
        // Half-open range taken from the file. It starts where the parameters of that kind of
        // sector end; the FAT ranges stop at 0x1FE, before the two signature bytes.
        std::size_t from; // 0: not merged
        std::size_t to;
    };
    const Case cases[] = {
        {"NTFS", bootSector("NTFS    ", 0x11), bootSector("NTFS    ", 0x22), 0x54, 0x200},
        {"FAT32", fatSector(true, 0x11), fatSector(true, 0x22), 0x5A, 0x1FE},
        {"FAT16", fatSector(false, 0x11), fatSector(false, 0x22), 0x3E, 0x1FE},
        {"NTFS file on a FAT volume", fatSector(true, 0x11), bootSector("NTFS    ", 0x22), 0, 0},
        {"file without the boot signature", fatSector(true, 0x11), std::vector<std::uint8_t>(512, 0x22), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The merge works in place, so it gets a copy and c.volume stays available for building
        // the expected sector.
        std::vector<std::uint8_t> merged = c.volume;
        EXPECT_EQ(WindowsBootConfig::mergeRecoveryConsoleSector(merged, c.file), c.from != 0);
        std::vector<std::uint8_t> expected = c.volume;
        if (c.from != 0)
            std::copy(c.file.begin() + static_cast<std::ptrdiff_t>(c.from),
                      c.file.begin() + static_cast<std::ptrdiff_t>(c.to),
                      expected.begin() + static_cast<std::ptrdiff_t>(c.from));
        // Comparing all 512 bytes also shows that nothing outside the range changed, and that a
        // refused merge left the volume's sector as it was.
        EXPECT_EQ(merged, expected);
    }
}

} // namespace
