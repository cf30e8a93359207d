/*
 * Checks how Machine is built and what it answers: from description text, from a scan of a sysfs
 * tree, by adding drives and volumes by hand, and as the process-wide machine. Descriptions name
 * files that must exist, so the tests first lay out images and folders in a temporary folder and
 * then load or parse a text that points at them. Expected host paths are built from that same
 * folder. The process-wide machine and TOVRA_MACHINE outlive a single test, so the test that
 * changes them holds a guard object that puts both back.
 */
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using Tovra::Platform::DeviceKind;
using Tovra::Platform::Machine;
using Tovra::Platform::MachineDescriptionError;
using Tovra::Platform::Volume;

namespace {

// Owns one freshly made folder and deletes it with its contents when it goes out of scope. Declare
// it before whatever reads its files, and keep a single object for each folder, because the
// destructor removes the path whoever else still uses it.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern
        // has to be a writable string, and it holds the real folder name only after the call.
        std::string pattern = (fs::temp_directory_path() / "tovra-machine-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        // With an error code remove_all reports a failure instead of throwing it; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    // Returns a string and not a path, so that it compares directly with the host path strings
    // that Machine hands out.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::string& text) const
    {
        const fs::path file = path_ / name;
        // Names may contain folders, such as "with space/disk 1.img" or
        // "sys/block/sda/device/type", and opening a stream does not create the missing parents.
        fs::create_directories(file.parent_path());
        // The unnamed stream is closed at the end of this statement, so the text is on file before
        // the path is returned. Opening also empties an existing file, which is what lets a test
        // write the same name again with new contents.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

    // A sparse disk image of the given size.
    std::string image(const std::string& name, off_t size) const
    {
        // truncate needs an existing file, so an empty one is written first. Growing it from zero
        // bytes leaves a hole that reads as zeros, and a 2 MiB image takes next to no space.
        const std::string file = write(name, "");
        if (::truncate(file.c_str(), size) != 0)
            throw std::runtime_error("truncate failed");
        return file;
    }

    std::string folder(const std::string& name) const
    {
        // A folder that already exists is accepted, so a test may create one and later write files
        // below it.
        fs::create_directories(path_ / name);
        return (path_ / name).string();
    }

private:
    fs::path path_;
};

// Restores TOVRA_MACHINE and forgets the process-wide machine.
class MachineEnvironment {
public:
    // Copies the value, since the pointer from getenv may stop being valid once the variable is
    // changed. The reset makes the test start without a machine cached by an earlier one.
    MachineEnvironment()
    {
        if (const char* value = std::getenv("TOVRA_MACHINE"))
            saved_ = value;
        Machine::reset();
    }
    // Drops the machine that the test loaded or installed, so that the next call to current() in
    // this process reads the restored variable.
    ~MachineEnvironment()
    {
        if (saved_)
            ::setenv("TOVRA_MACHINE", saved_->c_str(), 1);
        else
            ::unsetenv("TOVRA_MACHINE");
        Machine::reset();
    }

private:
    // Empty means that the variable was not set at all, which the destructor restores differently
    // from a variable set to an empty text.
    std::optional<std::string> saved_;
};

TEST(MachineDescription, GoodFileDescribesEveryKindOfDevice)
{
    TempFolder temp;
    temp.image("disk0.img", 1 << 20);
    const std::string spaced = temp.image("with space/disk 1.img", 2 << 20);
    temp.image("cd.iso", 4096);
    temp.image("tape.bin", 4096);
    temp.image("vol.img", 1 << 20);
    temp.folder("d");
    temp.folder("efivars");
    // The lines differ on purpose in their form: CRLF and LF endings, a blank line, a comment
    // after a value, a keyword in capitals, a quoted path with spaces, a tab before a keyword and
    // several spaces after it. Relative names count from the folder of the description, so
    // "disk0.img" becomes the file next to machine.txt, while drive 3 is given by its absolute
    // path.
    const std::string file = temp.write("machine.txt",
                                        "# test machine\r\n"
                                        "\n"
                                        "disk 0 disk0.img          # relative to this file\r\n"
                                        "DISK 3 \"" + spaced + "\"\n"
                                        "cdrom 0 cd.iso\n"
                                        "tape 1 tape.bin\n"
                                        "volume d: dir=d device=vol.img\n"
                                        "volume - device=vol.img guid={0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\n"
                                        "\tfirmware   efivars\n"
                                        "windows 6.1.7601\n"
                                        "servicepack 1\n"
                                        "product server\n"
                                        "suite 0x0112\n"
                                        "platform NT\n"
                                        "pe yes\n");

    const Machine machine = Machine::load(file);
    EXPECT_EQ(machine.source(), file);

    ASSERT_EQ(machine.physicalDrives().size(), 2u);
    EXPECT_EQ(machine.physicalDrivePath(0), temp / "disk0.img");
    EXPECT_EQ(machine.physicalDrivePath(3), spaced);
    // Drive numbers are keys and not positions: with 0 and 3 described, asking for 1 gives nothing
    // rather than the second drive.
    EXPECT_EQ(machine.physicalDrivePath(1), std::nullopt);
    EXPECT_EQ(machine.opticalDrivePath(0), temp / "cd.iso");
    EXPECT_EQ(machine.tapeDrivePath(1), temp / "tape.bin");
    EXPECT_EQ(machine.tapeDrivePath(0), std::nullopt);
    EXPECT_EQ(machine.firmwareVariables(), temp / "efivars");

    ASSERT_EQ(machine.volumes().size(), 2u);
    const Volume* d = machine.volumeForLetter('D');
    ASSERT_NE(d, nullptr);
    // Both lookups must give the same element, so the case of the letter asked for does not
    // matter, nor does the lower case "d:" in the description.
    EXPECT_EQ(d, machine.volumeForLetter('d'));
    EXPECT_EQ(d->directory, temp / "d");
    EXPECT_EQ(d->device, temp / "vol.img");
    // Volumes keep the order of their lines, so index 1 is the "-" line. The dash stands for a
    // volume without a letter, which is stored as 0 and can be reached through the list or its
    // GUID.
    const Volume& unlettered = machine.volumes()[1];
    EXPECT_EQ(unlettered.letter, 0);
    // The name is made from the GUID in lower case, although the description gave it in capitals,
    // and ends with a backslash.
    EXPECT_EQ(Tovra::Platform::volumeName(unlettered), "\\\\?\\Volume{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\\");
    // The line for D: gives no GUID. One is supplied for it, and it must differ from that of the
    // other volume, since GUIDs identify volumes.
    EXPECT_NE(Tovra::Platform::guidToText(d->guid), Tovra::Platform::guidToText(unlettered.guid));
    EXPECT_EQ(machine.volumeForLetter('C'), nullptr);

    const auto& windows = machine.windows();
    EXPECT_EQ(windows.majorVersion, 6u);
    EXPECT_EQ(windows.minorVersion, 1u);
    EXPECT_EQ(windows.buildNumber, 7601u);
    EXPECT_EQ(windows.servicePackMajor, 1);
    EXPECT_EQ(windows.servicePackMinor, 0);
    // "servicepack 1" gives just a number: the minor part becomes 0 and the text is made up from
    // the major part.
    EXPECT_EQ(windows.servicePack, "Service Pack 1");
    // 3 is the Windows product type of a server, and the platform id 2 below is that of the NT
    // family.
    EXPECT_EQ(windows.productType, 3);
    EXPECT_EQ(windows.suiteMask, 0x0112);
    EXPECT_EQ(windows.platformId, 2u);
    EXPECT_TRUE(windows.windowsPE);
}

TEST(MachineDescription, UnsetProfileIsAWindows10WorkstationAndTextCanBeQuoted)
{
    TempFolder temp;
    // The second argument is the name used for the source, and the third is the folder from which
    // relative paths count, as there is no file whose folder could serve.
    const Machine empty = Machine::parse("# nothing\n", "inline", temp.path().string());
    EXPECT_TRUE(empty.physicalDrives().empty());
    EXPECT_TRUE(empty.volumes().empty());
    EXPECT_TRUE(empty.firmwareVariables().empty());
    const auto& windows = empty.windows();
    EXPECT_EQ(windows.majorVersion, 10u);
    EXPECT_EQ(windows.minorVersion, 0u);
    EXPECT_EQ(windows.platformId, 2u);
    EXPECT_EQ(windows.productType, 1);
    EXPECT_EQ(windows.servicePackMajor, 0);
    EXPECT_TRUE(windows.servicePack.empty());
    EXPECT_NE(windows.suiteMask, 0) << "a zero suite mask reads as Windows PE";
    EXPECT_FALSE(windows.windowsPE);

    const Machine quoted = Machine::parse("servicepack 2.1 \"Service Pack 2 \\\"beta\\\" \\\\ x\"\n"
                                          "platform win9x\n",
                                          "inline", temp.path().string());
    EXPECT_EQ(quoted.windows().servicePackMajor, 2);
    EXPECT_EQ(quoted.windows().servicePackMinor, 1);
    EXPECT_EQ(quoted.windows().servicePack, "Service Pack 2 \"beta\" \\ x");
    EXPECT_EQ(quoted.windows().platformId, 1u);
    EXPECT_EQ(quoted.windows().majorVersion, 10u) << "lines not given keep their defaults";
}

TEST(MachineDescription, BadLinesAreRefusedNamingFileAndLine)
{
    TempFolder temp;
    temp.image("a.img", 4096);
    temp.image("b.img", 4096);
    temp.folder("dir");
    // Three good lines first, so that every fault is on line 4.
    const std::string good = "disk 0 a.img\nwindows 6.1.7601\nvolume C: dir=dir\n";
    struct Case {
        std::string line;
        std::string reason;    // part of the message
    };
    // Each line breaks one rule and is paired with words its message must contain. Some sit right
    // at a limit: the suite mask 0x10000 is one more than 16 bits hold (0xFFFF), 128 characters
    // are one more than the 127 allowed for a service pack text, and 4294967295 is refused as a
    // drive number although it fits in 32 bits. The line with a NUL passes its length, 13, because
    // a string built from the bare literal would end at the zero byte. "volume c:" collides with
    // C:, so letters are compared without regard to case.
    const Case cases[] = {
        {"frobnicate 1", "unknown keyword 'frobnicate'"},
        {"disk", "expects a drive number and a path"},
        {"disk 1 a.img extra", "expects a drive number and a path"},
        {"disk x a.img", "'x' is not a drive number"},
        {"disk -1 a.img", "'-1' is not a drive number"},
        {"cdrom 4294967295 a.img", "not a drive number"},
        {"disk 1 missing.img", "No such file or directory"},
        {"disk 1 dir", "is neither a block device nor a file"},
        {"disk 1 \"\"", "path is empty"},
        {"disk 0 b.img", "drive number 0 is already given"},
        {"disk 1 \"b.img", "quoted text is not closed"},
        {std::string("disk 1 b\0.img", 13), "NUL"},
        {"volume", "expects a drive letter"},
        {"volume Q dir=dir", "'Q' is not a drive letter"},
        {"volume 1: dir=dir", "is not a drive letter"},
        {"volume D:", "neither dir= nor device="},
        {"volume D: dir", "not of the form key=value"},
        {"volume D: size=3", "unknown volume setting 'size'"},
        {"volume D: dir=dir dir=dir", "'dir' is given twice"},
        {"volume D: dir=nowhere", "No such file or directory"},
        {"volume D: dir=a.img", "is not a directory"},
        {"volume D: device=dir", "is neither a block device nor a file"},
        {"volume D: dir=dir guid={1234}", "is not a GUID"},
        {"volume c: dir=dir", "drive letter C: is already given"},
        {"windows 10.0.1", "already given on line 2"},
        {"firmware a.img", "is not a directory"},
        {"servicepack one", "not a service pack number"},
        {"servicepack 1.x", "not a service pack number"},
        {"servicepack 1 " + std::string(128, 'x'), "longer than 127"},
        {"product laptop", "'laptop' is not one of workstation, domaincontroller, server"},
        {"product", "expects workstation, domaincontroller, server"},
        {"suite 0x10000", "not a suite mask"},
        {"suite -1", "not a suite mask"},
        {"platform os2", "not one of nt, win9x, win32s"},
        {"pe maybe", "not one of yes, no"},
    };
    for (const Case& c : cases) {
        const std::string file = temp.write("bad.txt", good + c.line + "\n");
        try {
            Machine::load(file);
            // Reached when load() returns normally. The failure is recorded without leaving the
            // loop, so one run reports each bad line that got through.
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const MachineDescriptionError& error) {
            EXPECT_EQ(error.file(), file) << c.line;
            EXPECT_EQ(error.line(), 4u) << c.line;
            // Looks for a part of the reason, so the wording around it may change without breaking
            // the test.
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << c.line << " gave: " << error.reason();
            // rfind with start position 0 can match just at the beginning, so this demands that
            // the message opens with the file, the line and a colon, for example "bad.txt:4: "
            // after the folder.
            EXPECT_EQ(std::string(error.what()).rfind(file + ":4: ", 0), 0u) << error.what();
        }
    }

    // Version texts that are not major.minor.build.
    for (const char* version : {"10", "10.0", "10.0.1.2", "10..1", "a.b.c", "10.0.99999999999"}) {
        try {
            Machine::parse(std::string("windows ") + version + "\n", "inline", temp.path().string());
            ADD_FAILURE() << "accepted: " << version;
        } catch (const MachineDescriptionError& error) {
            EXPECT_EQ(error.line(), 1u);
            EXPECT_NE(error.reason().find("major.minor.build"), std::string::npos) << error.reason();
        }
    }
}

TEST(MachineDescription, UnreadableFileIsRefusedWithoutALine)
{
    TempFolder temp;
    const std::string missing = temp / "missing.txt";
    try {
        Machine::load(missing);
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const MachineDescriptionError& error) {
        EXPECT_EQ(error.file(), missing);
        EXPECT_EQ(error.line(), 0u);
        EXPECT_EQ(std::string(error.what()), missing + ": cannot open the machine description: No such file or directory");
    }

    // A folder exists, so it gets a reason of its own and not the one for a missing file.
    const std::string folder = temp.folder("folder");
    try {
        Machine::load(folder);
        ADD_FAILURE() << "a folder was accepted";
    } catch (const MachineDescriptionError& error) {
        EXPECT_NE(error.reason().find("not a regular file"), std::string::npos) << error.reason();
    }
}

TEST(HostMachine, ListsWholeDisksInKernelOrderAndMapsCToTheRoot)
{
    TempFolder temp;
    // Block device names as the kernel lists them, created out of order. The loop, ram, zram,
    // floppy and device-mapper entries must not show up as disks. In sysfs a slash within a device
    // name is written as "!", so cciss!c0d0 has to come back as cciss/c0d0.
    for (const char* name : {"sdb", "sdaa", "loop0", "ram1", "zram0", "nvme0n1", "sda", "sr0", "fd0", "sdz",
                             "nvme0n10", "nvme0n2", "cciss!c0d0", "sdc", "dm-0"}) {
        temp.folder(std::string("sys/block/") + name);
    }
    // The type file decides and not the name: without it sdc would be expected among the disks.
    // sda has type 0 and stays a disk, and entries that have no type file are accepted too.
    temp.write("sys/block/sdc/device/type", "5\n");    // a SCSI CD drive
    temp.write("sys/block/sda/device/type", "0\n");
    // This folder is not created. The expected paths therefore show that host() derives the device
    // paths from the names in sysfs without needing the nodes to exist.
    const std::string dev = temp / "dev";

    const Machine machine = Machine::host(temp / "sys", dev);
    std::vector<std::string> disks;
    for (const auto& drive : machine.physicalDrives()) {
        // The size before the append is the position of the drive, so numbers must run from 0
        // without gaps in the order of the list.
        EXPECT_EQ(drive.number, disks.size());
        disks.push_back(drive.hostPath);
    }
    // The order is not that of plain text: nvme0n2 comes before nvme0n10 because the numbers are
    // compared as numbers, and sdaa follows sdz because two letters come after one.
    const std::vector<std::string> expected = {
        dev + "/cciss/c0d0", dev + "/nvme0n1", dev + "/nvme0n2", dev + "/nvme0n10",
        dev + "/sda",        dev + "/sdb",     dev + "/sdz",     dev + "/sdaa",
    };
    EXPECT_EQ(disks, expected);
    ASSERT_EQ(machine.opticalDrives().size(), 2u);
    // Optical drives have a numbering of their own. sdc takes number 0 there and leaves no gap
    // among the disks.
    EXPECT_EQ(machine.opticalDrivePath(0), dev + "/sdc");
    EXPECT_EQ(machine.opticalDrivePath(1), dev + "/sr0");
    EXPECT_TRUE(machine.tapeDrives().empty());
    EXPECT_TRUE(machine.firmwareVariables().empty());

    // The one volume is C:, placed on the root of the host, so a path keeps its folders and just
    // loses the letter.
    ASSERT_EQ(machine.volumes().size(), 1u);
    EXPECT_EQ(machine.hostPathFor("C:\\images\\a.tov"), "/images/a.tov");
    EXPECT_EQ(machine.windows().majorVersion, 10u);

    // A sysfs folder that does not exist gives a machine without drives, not an exception, and C:
    // is mapped all the same.
    const Machine bare = Machine::host(temp / "no-sysfs", dev);
    EXPECT_TRUE(bare.physicalDrives().empty());
    EXPECT_EQ(bare.hostPathFor("C:\\x"), "/x");
}

// Gives each test a machine with three kinds of volume: C: on the root of the host, D: on a folder
// without a device, and E: on a device without a folder. The tests depend on these differences,
// because file paths need a folder and volume devices need a device.
class MachinePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        temp.image("disk0.img", 1 << 20);
        temp.image("disk1.img", 1 << 20);
        temp.image("cd.iso", 4096);
        temp.image("tape.bin", 4096);
        temp.image("e.img", 4096);
        temp.folder("d");
        temp.write("m.txt", "disk 0 disk0.img\n"
                            "disk 1 disk1.img\n"
                            "cdrom 0 cd.iso\n"
                            "tape 0 tape.bin\n"
                            "volume C: dir=/\n"
                            "volume D: dir=d guid={11111111-2222-3333-4444-555555555555}\n"
                            "volume E: device=e.img guid={aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\n");
        // Files have to be made before this point, since loading refuses a description that names
        // a missing path.
        machine = Machine::load(temp / "m.txt");
        d = temp / "d";
    }

    TempFolder temp;
    Machine machine;
    std::string d;
};

TEST_F(MachinePaths, DrivePathsMapBelowTheDriveDirectory)
{
    struct Case {
        std::string windows;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"C:\\images\\a.tov", "/images/a.tov"},
        {"c:/images//a.tov", "/images/a.tov"},
        {"C:\\", "/"},
        {"C:", "/"},
        {"C:\\..\\..\\etc\\passwd", "/etc/passwd"},
        {"D:\\a.tov", d + "/a.tov"},
        {"D:\\..\\..\\x", d + "/x"},
        {"d:\\a\\.\\b\\..\\c\\", d + "/a/c"},
        {"\\\\?\\D:\\x", d + "/x"},
        {"\\\\.\\D:\\x", d + "/x"},
        {"\\images\\a.tov", "/images/a.tov"},
        {"images\\a.tov", "images/a.tov"},
        {"E:\\x", std::nullopt},    // a volume without a directory
        {"F:\\x", std::nullopt},    // no such letter
        {"\\\\server\\share\\x", std::nullopt},
        {"\\\\?\\UNC\\server\\share", std::nullopt},
        {std::string("C:\\a\0b", 6), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(machine.hostPathFor(c.windows), c.host) << c.windows;

    // The overload for UTF-16 produces UTF-8: U+00E4 becomes the two bytes C3 A4 and U+20AC the
    // three bytes E2 82 AC.
    EXPECT_EQ(machine.hostPathFor(u"C:\\Bilder\\\u00e4\u20ac.tov"), "/Bilder/\xc3\xa4\xe2\x82\xac.tov");
    // D800 is half of a surrogate pair and stands for no character alone. It becomes the
    // replacement character U+FFFD, bytes EF BF BD, and the path is still translated.
    EXPECT_EQ(machine.hostPathFor(u"C:\\a\xd800.tov"), "/a\xef\xbf\xbd.tov");
}

TEST_F(MachinePaths, DeviceNamesResolveToTheirHostPaths)
{
    struct Case {
        std::string windows;
        std::optional<DeviceKind> kind;
        std::string host;
    };
    // An empty kind means that the name must not resolve. The number after PhysicalDrive has to be
    // present, complete and in range, so a missing number, "0x" and 99999999999 fail like the
    // undescribed drive 2. A volume name alone asks for the device and one with a path after it
    // asks for a file. Hence the GUID of D:, which has a folder but no device, works just with a
    // path, and the GUID of E: just without one.
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive0", DeviceKind::PhysicalDrive, temp / "disk0.img"},
        {"\\\\.\\physicaldrive1", DeviceKind::PhysicalDrive, temp / "disk1.img"},
        {"\\\\?\\PhysicalDrive1", DeviceKind::PhysicalDrive, temp / "disk1.img"},
        {"\\\\.\\PhysicalDrive2", std::nullopt, ""},
        {"\\\\.\\PhysicalDrive", std::nullopt, ""},
        {"\\\\.\\PhysicalDrive0x", std::nullopt, ""},
        {"\\\\.\\PhysicalDrive99999999999", std::nullopt, ""},
        {"\\\\.\\CdRom0", DeviceKind::OpticalDrive, temp / "cd.iso"},
        {"\\\\.\\Tape0", DeviceKind::TapeDrive, temp / "tape.bin"},
        {"\\\\.\\Tape1", std::nullopt, ""},
        {"\\\\.\\E:", DeviceKind::Volume, temp / "e.img"},
        {"\\\\.\\D:", std::nullopt, ""},    // no device behind D:
        {"\\\\?\\Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", DeviceKind::Volume, temp / "e.img"},
        {"\\\\?\\Volume{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", DeviceKind::Volume, temp / "e.img"},
        {"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\x\\y", DeviceKind::File, d + "/x/y"},
        {"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\..\\..", DeviceKind::File, d},
        {"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}", std::nullopt, ""},
        {"\\\\?\\Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\\x", std::nullopt, ""},
        {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}", std::nullopt, ""},
        {"\\\\?\\Volume{nonsense", std::nullopt, ""},
        {"C:\\x", DeviceKind::File, "/x"},
        {"\\\\.\\C:\\x", DeviceKind::File, "/x"},
        {"\\\\.\\Nul", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto resolved = machine.resolve(c.windows);
        // Ends the test on a mismatch, so below this point both optionals are filled or both are
        // empty, and reading c.kind is valid.
        ASSERT_EQ(resolved.has_value(), c.kind.has_value()) << c.windows;
        if (resolved) {
            EXPECT_EQ(resolved->kind, *c.kind) << c.windows;
            EXPECT_EQ(resolved->hostPath, c.host) << c.windows;
        }
    }
    auto wide = machine.resolve(u"\\\\.\\PhysicalDrive1");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->hostPath, temp / "disk1.img");
}

// Braces are optional and either case of hex digit is read, but the text written has braces and
// lower case, so a round trip can change the look of a GUID without changing its value.
TEST(Guid, TextRoundTripsAndBadTextIsRefused)
{
    auto guid = Tovra::Platform::guidFromText("{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}");
    ASSERT_TRUE(guid.has_value());
    EXPECT_EQ(guid->Data1, 0x8BE4DF61u);
    EXPECT_EQ(guid->Data2, 0x93CA);
    EXPECT_EQ(guid->Data3, 0x11D2);
    // The first three groups are read as numbers, while the last two fill Data4 byte by byte from
    // left to right: AA0D gives elements 0 and 1, and the final 8C is element 7.
    EXPECT_EQ(guid->Data4[0], 0xAA);
    EXPECT_EQ(guid->Data4[7], 0x8C);
    EXPECT_EQ(Tovra::Platform::guidToText(*guid), "{8be4df61-93ca-11d2-aa0d-00e098032b8c}");
    EXPECT_TRUE(Tovra::Platform::guidFromText("8be4df61-93ca-11d2-aa0d-00e098032b8c").has_value());
    // Each text misses the form by a little: a digit short, an underscore in place of a dash, a G,
    // the wrong brackets. The plus sign is there because number parsers such as strtoul accept a
    // sign, which must not count as a digit here.
    for (const char* bad : {"", "{}", "{8BE4DF61-93CA-11D2-AA0D-00E098032B8}", "{8BE4DF61-93CA-11D2-AA0D_00E098032B8C}",
                            "{8BE4DF6G-93CA-11D2-AA0D-00E098032B8C}", "{+BE4DF61-93CA-11D2-AA0D-00E098032B8C}",
                            "(8BE4DF61-93CA-11D2-AA0D-00E098032B8C)"}) {
        EXPECT_FALSE(Tovra::Platform::guidFromText(bad).has_value()) << bad;
    }
}

TEST(MachineBuilding, RefusesDuplicates)
{
    Machine machine;
    EXPECT_TRUE(machine.addPhysicalDrive(0, "/a"));
    EXPECT_FALSE(machine.addPhysicalDrive(0, "/b"));
    // The refused call must leave the first path in place.
    EXPECT_EQ(machine.physicalDrivePath(0), "/a");
    Volume first;
    first.letter = 'c';
    first.directory = "/";
    EXPECT_TRUE(machine.addVolume(first));
    // The letter was given as 'c' and is stored as a capital, which is also why the capital letter
    // below collides with it.
    EXPECT_EQ(machine.volumeForLetter('C')->letter, 'C');
    Volume sameLetter;
    sameLetter.letter = 'C';
    sameLetter.directory = "/x";
    // A GUID of its own makes the letter the only thing this volume shares with the first.
    sameLetter.guid.Data1 = 1;
    EXPECT_FALSE(machine.addVolume(sameLetter));
    Volume sameGuid;
    sameGuid.directory = "/y";
    EXPECT_FALSE(machine.addVolume(sameGuid)) << "same (zero) GUID as the first";
    Volume badLetter;
    badLetter.letter = '1';
    // Keeps the GUID from colliding with the zero one of the first volume, so that a duplicate
    // GUID cannot be the cause of the refusal.
    badLetter.guid.Data1 = 2;
    EXPECT_FALSE(machine.addVolume(badLetter));
}

TEST(CurrentMachine, LoadsTheDescriptionNamedByTheEnvironmentOnce)
{
    // Declared before the folder, hence destroyed after it: the variable and the cached machine
    // are put back once the files are gone.
    MachineEnvironment environment;
    TempFolder temp;
    temp.image("disk.img", 4096);
    const std::string description = temp.write("m.txt", "disk 0 disk.img\n");
    ::setenv("TOVRA_MACHINE", description.c_str(), 1);

    auto machine = Machine::current();
    EXPECT_EQ(machine->source(), description);
    EXPECT_EQ(machine->physicalDrivePath(0), temp / "disk.img");
    // Loaded once: a changed file is not read again.
    temp.write("m.txt", "bogus\n");
    // Compares the pointers: the same object has to come back. Had the file been read again,
    // "bogus" would have raised an exception.
    EXPECT_EQ(Machine::current(), machine);

    Machine replacement;
    replacement.addPhysicalDrive(7, "/x");
    // Replaces the current machine for later callers. Those who got the earlier one keep a share
    // in it, so it stays usable unchanged.
    Machine::install(replacement);
    EXPECT_EQ(Machine::current()->physicalDrivePath(7), "/x");
    EXPECT_EQ(machine->physicalDrivePath(0), temp / "disk.img") << "an old holder keeps its machine";

    // A bad description throws on every attempt until it is mended.
    Machine::reset();
    EXPECT_THROW(Machine::current(), MachineDescriptionError);
    // The second attempt shows that a failed load leaves no half-made machine behind which later
    // calls would return.
    EXPECT_THROW(Machine::current(), MachineDescriptionError);
    temp.write("m.txt", "disk 2 disk.img\n");
    // Succeeds without another reset, because the failures above left nothing cached.
    EXPECT_EQ(Machine::current()->physicalDrivePath(2), temp / "disk.img");

    // Unset or empty: the host.
    for (bool empty : {false, true}) {
        // Needed in each round, as a machine that is already cached would hide the change to the
        // variable.
        Machine::reset();
        if (empty)
            ::setenv("TOVRA_MACHINE", "", 1);
        else
            ::unsetenv("TOVRA_MACHINE");
        auto host = Machine::current();
        // An empty source marks a machine that did not come from a description.
        EXPECT_TRUE(host->source().empty());
        EXPECT_EQ(host->hostPathFor("C:\\images\\a.tov"), "/images/a.tov");
        // This machine is read from the real system, so the test can demand only what holds on
        // whatever computer runs it: loop devices do not count as disks.
        for (const auto& drive : host->physicalDrives())
            EXPECT_EQ(drive.hostPath.find("/dev/loop"), std::string::npos) << drive.hostPath;
    }
}

}

TEST(MachineDescription, CdromLinesNameTheirMedium)
{
    TempFolder temp;
    // One byte is enough to make this image non-empty. Its line names no medium, and the disc is
    // then taken as finished.
    std::ofstream(temp.path() / "disc.iso").put('x');
    // Left empty on purpose, to serve as a blank disc. Two drives name this same file, which is
    // allowed; the setting and its value are read without regard to case.
    std::ofstream(temp.path() / "blank.iso");
    const Machine machine =
        Machine::parse("cdrom 0 disc.iso\ncdrom 1 blank.iso medium=cd-r\ncdrom 2 blank.iso Medium=DVD+RW\n", "inline",
                       temp.path().string());
    ASSERT_EQ(machine.opticalDrives().size(), 3u);
    EXPECT_EQ(machine.opticalDrives()[0].medium, Tovra::Platform::OpticalMedium::Finished);
    EXPECT_EQ(machine.opticalDrives()[1].medium, Tovra::Platform::OpticalMedium::CdR);
    EXPECT_EQ(machine.opticalDrives()[2].medium, Tovra::Platform::OpticalMedium::DvdPlusRw);
    // Each text is a complete description with one fault: an unknown medium, an unknown setting,
    // words that are not key=value, a size of zero, a size with a letter behind it, and a further
    // disc whose file does not exist.
    for (const char* bad :
         {"cdrom 0 blank.iso medium=dvd-ram\n", "cdrom 0 blank.iso speed=4\n", "cdrom 0 blank.iso x y\n",
          "cdrom 0 blank.iso blocks=0\n", "cdrom 0 blank.iso blocks=12x\n", "cdrom 0 blank.iso discs=none.iso\n"})
        EXPECT_THROW(Machine::parse(bad, "inline", temp.path().string()), MachineDescriptionError) << bad;
}

TEST(MachineDescription, CdromLineGivesTheDiscSizeAndTheDiscsPutInAtEachEject)
{
    TempFolder temp;
    // The further discs need files as well, because a missing one makes the line invalid.
    for (const char* name : {"one.iso", "two.iso", "three.iso"})
        std::ofstream(temp.path() / name);
    const Machine machine = Machine::parse("cdrom 0 one.iso blocks=1000 medium=cd-r discs=two.iso,three.iso\n",
                                           "inline", temp.path().string());
    ASSERT_EQ(machine.opticalDrives().size(), 1u);
    const auto& drive = machine.opticalDrives()[0];
    EXPECT_EQ(drive.medium, Tovra::Platform::OpticalMedium::CdR);
    EXPECT_EQ(drive.discBlocks, 1000);
    // The list holds the discs that follow, in the order written, so one.iso, which is in the
    // drive from the start, is not counted.
    ASSERT_EQ(drive.moreDiscs.size(), 2u);
    EXPECT_EQ(std::filesystem::path(drive.moreDiscs[1]).filename(), "three.iso");
}
