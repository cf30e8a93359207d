// A machine with an MBR disk (two partitions and a logical one), a GPT disk,
// drive C: on a folder and D: on a volume image, all in a temporary folder.
#pragma once

#include "Platform/Machine.h"
#include "Platform/NtNamespace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace NtTest {

// Stores the value with its lowest byte first, as partition tables require on whatever host runs
// the tests: 2048 (0x800) becomes 00 08 00 00. There is no range check, so at + 4 must not exceed
// the size of the image.
inline void putLe32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Fills one of the four 16-byte entries that start at byte 446 of a table sector, so slot 1 of
// sector 0 lies at 446 + 16 = 462. Just the type, start and count are set. The 55 AA signature is
// written with each entry, as a sector without it is no partition table.
inline void mbrEntry(std::vector<unsigned char>& image, std::size_t sector, int slot, unsigned char type,
                     std::uint32_t start, std::uint32_t count)
{
    const std::size_t at = sector * 512 + 446 + slot * 16;
    image[at + 4] = type;
    putLe32(image, at + 8, start);
    putLe32(image, at + 12, count);
    image[sector * 512 + 510] = 0x55;
    image[sector * 512 + 511] = 0xAA;
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class MachineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-nt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;

        // The disk has 5000 sectors, enough for the extended partition, which ends at 4096 + 800 =
        // 4896.
        std::vector<unsigned char> mbr(5000 * 512, 0);
        mbrEntry(mbr, 0, 0, 0x07, 2048, 100);
        mbrEntry(mbr, 0, 1, 0x05, 4096, 800);   // extended
        mbrEntry(mbr, 0, 2, 0x83, 3000, 50);
        // The start of a logical partition counts from the sector that holds its table: 4096 + 1.
        mbrEntry(mbr, 4096, 0, 0x83, 1, 200);   // the logical partition at 4097
        writeFile(dir_ + "/mbr.img", mbr);

        std::vector<unsigned char> gpt(4096 * 512, 0);
        mbrEntry(gpt, 0, 0, 0xEE, 1, 4095);
        std::memcpy(&gpt[512], "EFI PART", 8);
        // The LBA fields are 64 bits wide; writing the low half suffices because the image is
        // zeroed. The checksums stay zero too.
        putLe32(gpt, 512 + 72, 2);      // entries at LBA 2
        putLe32(gpt, 512 + 80, 4);      // four entries
        putLe32(gpt, 512 + 84, 128);
        // An entry counts as used when its type GUID is not all zeros, so one byte is enough.
        gpt[1024] = 0xAF;               // entry 0 in use
        putLe32(gpt, 1024 + 32, 2048);  // first LBA
        // The last LBA belongs to the partition, which gives 2147 - 2048 + 1 = 100 sectors.
        putLe32(gpt, 1024 + 40, 2147);  // last LBA
        writeFile(dir_ + "/gpt.img", gpt);
        writeFile(dir_ + "/data.img", std::vector<unsigned char>(4096, 0));
        std::filesystem::create_directory(dir_ + "/c");

        Tovra::Platform::Machine machine;
        machine.addPhysicalDrive(0, dir_ + "/mbr.img");
        machine.addPhysicalDrive(1, dir_ + "/gpt.img");
        Tovra::Platform::Volume c;
        c.letter = 'C';
        c.directory = dir_ + "/c";
        c.guid = *Tovra::Platform::guidFromText("{11111111-2222-3333-4444-555555555555}");
        machine.addVolume(c);
        Tovra::Platform::Volume d;
        d.letter = 'D';
        d.device = dir_ + "/data.img";
        d.guid = *Tovra::Platform::guidFromText("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}");
        machine.addVolume(d);
        machine.addOpticalDrive(0, dir_ + "/data.img");
        // Makes this the process-wide machine, so code that asks for the current one finds these
        // images.
        Tovra::Platform::Machine::install(std::move(machine));
    }
    void TearDown() override
    {
        Tovra::Platform::Machine::reset();
        std::filesystem::remove_all(dir_);
    }

    std::string dir_;
};

} // namespace NtTest
