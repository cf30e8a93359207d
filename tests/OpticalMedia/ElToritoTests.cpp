// El Torito boot: the catalogue of a tree with a boot image, the ISOLINUX
// boot-information table as xorriso writes it, and a disc image that boots
// to the ISOLINUX banner.
#include "OpticalTools.h"

#include "OpticalMedia/CdrLib.h"
#include "OpticalMedia/IsoBuilder/ElTorito.h"

#include "Core/ByteOrder.h"
#include "Platform/HostFileTestSupport.h"
#include "TestSupport/SerialLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::haveTool;
using Testing::patterned;
using Testing::toolOutput;

constexpr const char* kIsolinux = "/usr/lib/ISOLINUX/isolinux.bin";

TEST(ElTorito, CatalogueOfTheBootImageAndNoneWithout)
{
    // The entry gets its three inputs by hand (start sector, size, flags), so the catalogue is
    // checked without a layout or a file on the host.
    IsoImageTree tree;
    auto boot = std::make_shared<IsoSimpleFile>();
    boot->startSector = 321;
    boot->addSize(1474560);
    boot->bootFlags = 0x82;
    tree.bootImage = boot;
    // The filler is not zero, so the count of zero bytes at the end proves that the whole sector
    // is set and not just the entries.
    std::vector<std::uint8_t> sector(kIsoSector, 0xEE);
    writeBootCatalog(sector.data(), tree);
    std::uint16_t sum = 0;
    // The first 32 bytes are added as sixteen little-endian words, and the sum wraps at 16 bits.
    // The checksum word inside the entry is chosen so that the total comes to 0.
    for (std::size_t at = 0; at < 32; at += 2)
        sum = static_cast<std::uint16_t>(sum + Core::loadLittleEndian16(sector.data() + at));
    EXPECT_EQ(sum, 0) << "the validation entry sums to 0";
    EXPECT_EQ(sector[0], 1);
    EXPECT_EQ(sector[30], 0x55);
    EXPECT_EQ(sector[31], 0xAA);
    // Byte 32 opens the entry that names the image: 0x88 marks it bootable, and the low bits of
    // the flags 0x82 give the media type 2 in the next byte.
    EXPECT_EQ(sector[32], 0x88);
    EXPECT_EQ(sector[33], 2) << "the 1.44 MB floppy of the flags";
    // Offset 38 holds the number of sectors to load, offset 40 the sector where the image starts,
    // here the 321 set above.
    EXPECT_EQ(Core::loadLittleEndian16(sector.data() + 38), 4);
    EXPECT_EQ(Core::loadLittleEndian32(sector.data() + 40), 321u);
    EXPECT_EQ(std::count(sector.begin() + 44, sector.end(), 0), static_cast<long>(kIsoSector - 44));

    IsoImageTree plain;
    IsoLayout layout;
    computeIsoLayout(layout, plain);
    EXPECT_EQ(layout.bootCatalogSector, 0u);
    EXPECT_EQ(layout.jolietLPathTableSector, 20u) << "sector 20 is a path table without a boot image";
    ASSERT_TRUE(buildIsoMetadata(layout, plain));
    // Sector 17 holds the boot record descriptor. It is written for a tree without a boot image as
    // well, but its catalogue pointer at offset 71 is then 0.
    const std::uint8_t* record = getMetadataBuffer(layout) + 17 * kIsoSector;
    EXPECT_EQ(std::memcmp(record + 1, "CD001", 5), 0);
    EXPECT_EQ(std::memcmp(record + 7, kBootSystemId, sizeof kBootSystemId), 0);
    EXPECT_EQ(Core::loadLittleEndian32(record + 71), 0u);
}

TEST(ElTorito, OnlyIsolinuxIsPatchedInAnyCase)
{
    IsoLayout layout;
    for (const char* name : {"ISOLINUX.BIN", "isolinux.bin", "boot.img", "ISOLINUX.BIN.OLD"}) {
        // Six bytes more than 2048 leave a length that is not a multiple of 4, so that the
        // checksum meets a partial word at the end.
        std::string chunk = patterned(2048 + 6, 1);
        const std::string before = chunk;
        patchBootInfoTable(layout, name, 40, reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size());
        // The expected outcome follows isIsolinuxName, so this checks that the patch and that
        // function agree on each name; a name that does not match must leave the chunk as it was.
        if (!isIsolinuxName(name)) {
            EXPECT_EQ(chunk, before) << name;
            continue;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
        std::uint32_t sum = 0;
        // The sum starts behind the table, at byte 64, so it can be taken after the patch and give
        // the same value. From 64 to 2054 there are 497 whole words, and the last 2 bytes are left
        // out.
        for (std::size_t at = 64; at + 4 <= chunk.size(); at += 4)
            sum += Core::loadLittleEndian32(bytes + at);
        // The table is four little-endian words from byte 8: the sector of the primary volume
        // descriptor, the image's own sector, its length and the checksum. Everything from byte 24
        // on stays as it was.
        EXPECT_EQ(Core::loadLittleEndian32(bytes + 8), 16u) << name;
        EXPECT_EQ(Core::loadLittleEndian32(bytes + 12), 40u) << name;
        EXPECT_EQ(Core::loadLittleEndian32(bytes + 16), chunk.size()) << name;
        EXPECT_EQ(Core::loadLittleEndian32(bytes + 20), sum) << "a trailing partial word is not counted";
        EXPECT_EQ(chunk.substr(24), before.substr(24)) << name;
    }
}

class IsolinuxDisc : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because dir_ and the T: paths used below depend on it.
        HostFolderTest::SetUp();
        // A skip raised in SetUp keeps the test body from running, so the tests need not look for
        // these two again.
        if (!haveTool("xorriso") || !std::filesystem::exists(kIsolinux))
            GTEST_SKIP() << "xorriso or isolinux is not installed";
        std::filesystem::create_directories(dir_ + "/root");
        std::filesystem::copy_file(kIsolinux, dir_ + "/root/isolinux.bin");
        writeFile("root/readme.txt", "boots\n");
    }
    // The disc of the folder written by the library through an image-file drive.
    void writeDisc()
    {
        IsoImageTree tree;
        // The path must be set before the files are added: addIsoFile compares each path with it
        // and fills in tree.bootImage on a match.
        tree.bootImagePath = "T:\\root\\isolinux.bin";
        tree.volumeLabel = "BOOT";
        ASSERT_TRUE(addIsoFile(tree, "T:\\root\\isolinux.bin", "/"));
        ASSERT_TRUE(addIsoFile(tree, "T:\\root\\readme.txt", "/"));
        ASSERT_TRUE(tree.bootImage);
        // bootEmulation was not set, so the flags have the bootable bit with media type 0.
        EXPECT_EQ(tree.bootImage->bootFlags, 0x80) << "no emulation";
        std::shared_ptr<I_CdDrive> drive = CDRLIB_GetNewIsoFileICdDrive("T:\\disc.iso");
        // One call writes the whole disc; the T: path names the same file as disc.iso in dir_,
        // where the tools look for it.
        ASSERT_EQ(drive->writeIso(tree, nullptr), Ok);
    }
    // Bytes 8 to 23 of the boot image where xorriso reports it on the disc.
    std::string bootInfo(const std::string& disc, std::uint32_t& lba)
    {
        const std::string report =
            toolOutput("xorriso -indev '" + disc + "' -find / -name '*solinux.bin*' -exec report_lba -- 2>/dev/null");
        // The text searched for is 14 characters long, and the first match is used. Behind it come
        // an extent number and a comma, which are skipped, and then the sector. Without a match
        // the result is empty, which the caller's size check catches.
        const std::size_t at = report.find("File data lba:");
        if (at == std::string::npos)
            return {};
        std::istringstream fields(report.substr(at + 14));
        std::string skip;
        fields >> skip >> skip >> lba;
        // readFile takes a name relative to dir_, so the folder and its slash are cut off the
        // path.
        const std::string bytes = readFile(disc.substr(dir_.size() + 1));
        return bytes.substr(std::size_t{lba} * kIsoSector + 8, 16);
    }
};

TEST_F(IsolinuxDisc, TheBootImageAndItsTableAreAsXorrisoWritesThem)
{
    writeDisc();
    const std::string report = toolOutput("xorriso -indev '" + dir_ + "/disc.iso' -report_el_torito plain 2>&1");
    EXPECT_NE(report.find("El Torito boot img :   1  BIOS  y   none"), std::string::npos) << report;

    // The same folder is written by xorriso with its own boot-information table, to serve as the
    // reference.
    ASSERT_EQ(std::system(("xorriso -as mkisofs -J -b isolinux.bin -no-emul-boot -boot-load-size 4 "
                           "-boot-info-table -o '" +
                           dir_ + "/theirs.iso' '" + dir_ + "/root' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::uint32_t ours = 0;
    std::uint32_t theirs = 0;
    const std::string mine = bootInfo(dir_ + "/disc.iso", ours);
    const std::string other = bootInfo(dir_ + "/theirs.iso", theirs);
    ASSERT_EQ(mine.size(), 16u);
    ASSERT_EQ(other.size(), 16u);
    const auto* a = reinterpret_cast<const std::uint8_t*>(mine.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(other.data());
    EXPECT_EQ(Core::loadLittleEndian32(a), 16u);
    // The two discs are laid out differently, so the sector words are not compared with each
    // other: each must match the sector reported for its own disc.
    EXPECT_EQ(Core::loadLittleEndian32(a + 4), ours) << "the image's own sector";
    EXPECT_EQ(Core::loadLittleEndian32(b + 4), theirs);
    EXPECT_EQ(mine.substr(8), other.substr(8)) << "length and checksum of the whole file";
    EXPECT_EQ(mine.substr(0, 4), other.substr(0, 4));
}

TEST_F(IsolinuxDisc, BootsToTheIsolinuxBannerInQemu)
{
    // Checked before the disc is written, so a host without the emulator does no needless work.
    if (!haveTool("qemu-system-x86_64"))
        GTEST_SKIP() << "qemu-system-x86_64 is not installed";
    writeDisc();
    // The screen on qemu's standard output (the BIOS copies it to the serial
    // line without graphics); stopped once the loader has named its next
    // stage, or after five minutes without it.
    const TestSupport::SerialRun run = TestSupport::runUntilSerialShows(
        {"qemu-system-x86_64", "-accel", "tcg", "-nographic", "-monitor", "none", "-no-reboot", "-cdrom",
         dir_ + "/disc.iso", "-boot", "d"},
        dir_ + "/screen.txt", "ldlinux.c32", std::chrono::minutes(5), true);
    EXPECT_NE(run.serial.find("ISOLINUX 6"), std::string::npos) << run.serial << run.messages;
    // The rest of the loader came by the table, its checksum sound: it
    // looks for its next stage.
    EXPECT_TRUE(run.shown) << run.serial << run.messages;
    // The loader sums its own image and prints a message with this word when the result differs
    // from the table.
    EXPECT_EQ(run.serial.find("checksum"), std::string::npos) << run.serial;
}

// The loader's cursor moves inside a word, as qemu's serial line showed them.
TEST(SerialLine, TextIsMatchedWithoutTheTerminalsEscapes)
{
    // The cases cover cursor moves inside a word, a carriage return that is dropped while the
    // newline stays, a character set choice, a window title ended by the bell, and a sequence cut
    // off by the end of the text, which vanishes.
    const struct {
        const char* raw;
        const char* plain;
    } cases[] = {
        {"ldli\x1b[12;19H\x1b[12;20Hnux.c32", "ldlinux.c32"},
        {"\x1b[?25l\x1b[2JISOLINUX 6\r\n", "ISOLINUX 6\n"},
        {"\x1b(Bboot\x1b[0m: \x1b]0;title\x07ok", "boot: ok"},
        {"cut\x1b[1", "cut"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestSupport::withoutTerminalEscapes(c.raw), c.plain) << c.plain;
}

} // namespace
} // namespace Tovra
