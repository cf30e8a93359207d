// A disk the program laid out with its own master boot code boots under
// QEMU's BIOS whatever geometry the BIOS gives the disk: the active
// partition's boot sector prints a marker on the first serial port.
#include "ImagingRun.h"
#include "TestSupport/SerialLine.h"

#include <chrono>

namespace Tovra::Testing {
namespace {

constexpr const char* kMarker = "TOVRA-BOOT-OK";
constexpr std::uint64_t kDestinationBytes = 64u << 20;

// Real-mode code from byte 62 of a FAT boot sector (the jump mkfs.fat
// writes lands there): prints the marker on COM1 and halts.
std::string markerBootCode()
{
    const unsigned char code[] = {
        0x31, 0xC0,       // xor ax, ax
        0x8E, 0xD8,       // mov ds, ax
        0xBE, 0x54, 0x7C, // mov si, 7C54h (the text below)
        0xBA, 0xF8, 0x03, // mov dx, 3F8h
        0xAC,             // lodsb
        0x84, 0xC0,       // test al, al
        0x74, 0x03,       // jz halt
        0xEE,             // out dx, al
        0xEB, 0xF8,       // jmp lodsb
        0xFA,             // halt: cli
        0xF4,             // hlt
        0xEB, 0xFD,       // jmp hlt
    };
    std::string text(reinterpret_cast<const char*>(code), sizeof code);
    return text + kMarker + "\r\n" + std::string(1, '\0');
}

bool qemuRuns()
{
    return toolAvailable("qemu-system-x86_64") &&
           runTool({"qemu-system-x86_64", "-accel", "tcg", "-machine", "help"}).exitCode == 0;
}

class BootCode : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!qemuRuns())
            GTEST_SKIP() << "qemu-system-x86_64 cannot run here";
    }

    // The serial output of the disk booted with the BIOS seeing that many
    // heads (63 sectors a track); qemu is stopped once the marker is there,
    // or after four minutes without it.
    std::string serialOfBoot(const std::filesystem::path& disk, unsigned heads)
    {
        const std::filesystem::path serial = path("serial-" + std::to_string(heads) + ".txt");
        const std::uint64_t cylinders = std::filesystem::file_size(disk) / kSector / (heads * 63u);
        const std::string device = "ide-hd,drive=d0,lcyls=" + std::to_string(cylinders) +
                                   ",lheads=" + std::to_string(heads) + ",lsecs=63";
        const TestSupport::SerialRun run = TestSupport::runUntilSerialShows(
            {"qemu-system-x86_64", "-accel", "tcg", "-display", "none", "-monitor", "none", "-no-reboot", "-serial",
             "file:" + serial.string(), "-drive", "file=" + disk.string() + ",format=raw,if=none,id=d0", "-device",
             device},
            serial, kMarker, std::chrono::minutes(4));
        EXPECT_TRUE(run.shown) << run.serial << run.messages;
        return run.serial;
    }
};

TEST_F(BootCode, ADiskLaidOutByTheProgramBootsAtSixteenAndAtTwoHundredFiftyFiveHeads)
{
    const Disk disk{true, 32u << 20, "label: gpt\nstart=2048, size=61440, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
                    {{Kind::Fat16, 2048, 61440, {{"HELLO.TXT", "boots\n"}}}}};
    makeDisk("source.img", disk);
    std::string boot = readFile(path("source.img")).substr(2048 * kSector, kSector);
    boot.replace(62, markerBootCode().size(), markerBootCode());
    writeFile(path("boot.bin"), boot);
    copySectors(path("boot.bin"), 0, path("source.img"), 2048, 1);
    folder_.makeImage("destination.img", kDestinationBytes);
    describe({path("source.img").string(), path("destination.img").string()});

    // A GPT source laid out as MBR gets the program's own boot code.
    const ProgramResult result = program({"-clone,mode=copy,src=1,dst=2", "-FMBR"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string mbr = readFile(path("destination.img")).substr(0, kSector);
    ASSERT_EQ(mbr.substr(3, 9), "TOVRAMBR1") << "the destination does not hold the program's boot code";
    std::string out;
    ASSERT_TRUE(shellOk("sfdisk -q --activate " + quoted(path("destination.img")) + " 1 2>&1", &out)) << out;
    const std::string active = readFile(path("destination.img")).substr(0, kSector);
    EXPECT_EQ(active.substr(0, 446), mbr.substr(0, 446));

    for (const unsigned heads : {16u, 255u})
        EXPECT_NE(serialOfBoot(path("destination.img"), heads).find(kMarker), std::string::npos)
            << "no marker on the serial port with " << heads << " heads";
}

} // namespace
} // namespace Tovra::Testing
