// The FAT boot sector: the validity test over hand-built sectors, the FAT
// type by cluster count, the diagnostic display, and volumes mkfs.fat made.
#include "FatTestGraph.h"

#include "Core/ByteOrder.h"
#include "Disk/DiskTestDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

namespace {

using namespace FatTest;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

// A FAT16 sector: 512 bytes, 4 per cluster, 1 reserved, 2 FATs of 32
// sectors, 512 root entries (32 sectors).
std::vector<std::uint8_t> fat16Sector(std::uint32_t clusters)
{
    // Whatever is not set below stays zero, the extended boot signature included. The display test
    // further down relies on that when it expects the output to end early.
    std::vector<std::uint8_t> s(512, 0);
    s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
    storeLittleEndian16(&s[11], 512);
    s[13] = 4;
    storeLittleEndian16(&s[14], 1);
    s[16] = 2;
    storeLittleEndian16(&s[17], 512);
    // One reserved sector, 2 * 32 sectors of FATs and 512 * 32 / 512 = 32 sectors of root
    // directory come before the data. For 10000 clusters the total is 97 + 40000 = 40097, the
    // device size the table below takes as just large enough.
    const std::uint32_t total = 1 + 64 + 32 + clusters * 4;
    // The total goes into one of two fields and the other stays zero. 16359 clusters give 65533,
    // which still fits in 16 bits; one more gives 65537 and moves it to the 32-bit field.
    if (total <= 0xFFFF)
        storeLittleEndian16(&s[19], static_cast<std::uint16_t>(total));
    else
        storeLittleEndian32(&s[32], total);
    s[21] = 0xF8;
    // 32 sectors hold 8192 FAT16 entries, fewer than the 10000 clusters many cases ask for. The
    // accepted ones therefore also show that isFat does not weigh the FAT's size against the
    // cluster count.
    storeLittleEndian16(&s[22], 32);
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

// A FAT32 sector: 1 sector per cluster, 32 reserved, 2 FATs of 600 sectors.
std::vector<std::uint8_t> fat32Sector(std::uint32_t clusters)
{
    std::vector<std::uint8_t> s = fat16Sector(0);
    // In a FAT32 sector the root entry count, the 16-bit total and the 16-bit FAT size are zero,
    // and 32-bit fields take over the last two. One case sets the 16-bit total to 100 again and
    // expects a refusal.
    storeLittleEndian16(&s[17], 0);
    storeLittleEndian16(&s[19], 0);
    storeLittleEndian16(&s[22], 0);
    s[13] = 1;
    storeLittleEndian16(&s[14], 32);
    // The system areas take 32 + 2 * 600 = 1232 sectors, so 70000 clusters give 71232. The total
    // goes into the 32-bit field even when it would fit in 16 bits.
    storeLittleEndian32(&s[32], 32 + 1200 + clusters);
    storeLittleEndian32(&s[36], 600);
    // The root directory is a cluster chain here and starts at cluster 2, the first data cluster.
    // The two fields after it place the FSInfo sector and the backup boot sector.
    storeLittleEndian32(&s[44], 2);
    storeLittleEndian16(&s[48], 1);
    storeLittleEndian16(&s[50], 6);
    return s;
}

TEST(FatBpb, ValidityTestOverHandBuiltSectors)
{
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    // A case pairs a base sector with an edit, so a wrong verdict points at the field the edit
    // touched. An empty edit tests the base itself or the device size.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sector;
        Edit edit;
        // Zero stands for an unknown size and leaves out the comparison: the 40097-sector volume
        // passes with 0 and fails with 40000.
        std::uint64_t deviceSectors;
        bool fat;
    };
    // The case of 255 FATs catches 32-bit arithmetic: 255 * 0x01010102 is 4294967550, which cut to
    // 32 bits becomes 254 and would seem to fit. In the case without room for a cluster the total
    // is 100, which leaves 3 sectors where a cluster takes 4.
    const Case cases[] = {
        {"fat16", fat16Sector(10000), [](auto&) {}, 0, true},
        {"signature AA 55", fat16Sector(10000), [](auto& s) { s[510] = 0xAA, s[511] = 0x55; }, 0, true},
        {"no signature", fat16Sector(10000), [](auto& s) { s[511] = 0; }, 0, false},
        {"jump EB xx 00", fat16Sector(10000), [](auto& s) { s[2] = 0; }, 0, false},
        {"jump E9", fat16Sector(10000), [](auto& s) { s[0] = 0xE9, s[2] = 0x12; }, 0, true},
        {"bytes per sector 0", fat16Sector(10000), [](auto& s) { storeLittleEndian16(&s[11], 0); }, 0, false},
        {"bytes per sector 768", fat16Sector(10000), [](auto& s) { storeLittleEndian16(&s[11], 768); }, 0, false},
        {"sectors per cluster 0", fat16Sector(10000), [](auto& s) { s[13] = 0; }, 0, false},
        {"sectors per cluster 3", fat16Sector(10000), [](auto& s) { s[13] = 3; }, 0, false},
        {"sectors per cluster 128", fat16Sector(10000), [](auto& s) { s[13] = 128; }, 0, true},
        {"no reserved sector", fat16Sector(10000), [](auto& s) { storeLittleEndian16(&s[14], 0); }, 0, false},
        {"no FAT", fat16Sector(10000), [](auto& s) { s[16] = 0; }, 0, false},
        {"media 0xF1", fat16Sector(10000), [](auto& s) { s[21] = 0xF1; }, 0, false},
        {"media 0xF0", fat16Sector(10000), [](auto& s) { s[21] = 0xF0; }, 0, true},
        {"no total sectors", fat16Sector(10000), [](auto& s) { storeLittleEndian16(&s[19], 0); }, 0, false},
        {"no sectors per FAT", fat16Sector(10000), [](auto& s) { storeLittleEndian16(&s[22], 0); }, 0, false},
        {"root not whole sectors", fat16Sector(10000), [](auto& s) { storeLittleEndian16(&s[17], 17); }, 0, false},
        {"counts 1000 and 1001", fat16Sector(5000),
         [](auto& s) { storeLittleEndian16(&s[19], 1000), storeLittleEndian32(&s[32], 1001); }, 0, false},
        {"DellUtility 1000 and 1001", fat16Sector(5000),
         [](auto& s) {
             // Two nonzero totals that disagree are refused in the case before. The text at 0x2B,
             // where a FAT16 sector keeps its volume label, makes a difference of one acceptable.
             // The cluster count stays in the FAT16 range: (20000 - 97) / 4 = 4975.
             storeLittleEndian16(&s[19], 20000), storeLittleEndian32(&s[32], 20001);
             std::memcpy(&s[0x2B], "DellUtility", 11);
         },
         0, true},
        {"DellUtility differing by 2", fat16Sector(5000),
         [](auto& s) {
             // With the same text in place, a difference of 2 is still refused.
             storeLittleEndian16(&s[19], 20000), storeLittleEndian32(&s[32], 20002);
             std::memcpy(&s[0x2B], "DellUtility", 11);
         },
         0, false},
        {"FAT16 form with 65525 clusters", fat16Sector(65525), [](auto&) {}, 0, false},
        {"FAT16 form with 65524 clusters", fat16Sector(65524), [](auto&) {}, 0, true},
        {"smaller device", fat16Sector(10000), [](auto&) {}, 40000, false},
        {"device just large enough", fat16Sector(10000), [](auto&) {}, 40097, true},
        // The system areas must fit, and a cluster must be left.
        {"FATs larger than the volume", fat16Sector(100), [](auto& s) { storeLittleEndian16(&s[22], 0xFFFF); }, 0,
         false},
        {"no room for a cluster", fat16Sector(0), [](auto& s) { storeLittleEndian16(&s[19], 1 + 64 + 32 + 3); }, 0,
         false},
        {"255 FATs wrapping 32 bits", fat32Sector(70000),
         [](auto& s) { s[16] = 255, storeLittleEndian32(&s[36], 0x01010102); }, 0, false},
        {"fat32", fat32Sector(65525), [](auto&) {}, 0, true},
        {"fat32 with 65524 clusters", fat32Sector(65524), [](auto&) {}, 0, false},
        {"fat32 sectorCount16 set", fat32Sector(70000), [](auto& s) { storeLittleEndian16(&s[19], 100); }, 0, false},
        {"fat32 no sectors per FAT", fat32Sector(70000), [](auto& s) { storeLittleEndian32(&s[36], 0); }, 0, false},
        {"fat32 no root cluster", fat32Sector(70000), [](auto& s) { storeLittleEndian32(&s[44], 0); }, 0, false},
        {"fat32 root cluster past the device", fat32Sector(70000), [](auto& s) { storeLittleEndian32(&s[44], 80000); },
         71300, false},
    };
    for (const Case& c : cases) {
        // The table is const, so the edit works on a copy.
        std::vector<std::uint8_t> sector = c.sector;
        c.edit(sector);
        EXPECT_EQ(Fs::FatBpb(sector.data()).isFat(c.deviceSectors), c.fat) << c.name;
    }
    // The copy driver's form also takes a FAT32 sector below the FAT32 minimum.
    EXPECT_TRUE(Fs::FatBpb(fat32Sector(65524).data()).isFat(0, true));
    // The second argument relaxes the FAT32 minimum and nothing for FAT16: one cluster above the
    // FAT16 maximum of 65524 is still refused.
    EXPECT_FALSE(Fs::FatBpb(fat16Sector(65525).data()).isFat(0, true));
}

// 4084 clusters is the last FAT12 count, 4085 the first FAT16 count and 65525 the first FAT32
// count. The first two sectors differ in nothing but their total, so the count alone decides
// between them.
TEST(FatBpb, TypeAndLayoutFollowTheClusterCount)
{
    struct Case {
        std::vector<std::uint8_t> sector;
        std::uint32_t type;
        // FAT32 puts 28 more bytes of fields ahead of the label, which moves it from 0x2B to 0x47.
        std::size_t labelOffset;
        const char* display;
    };
    const Case cases[] = {{fat16Sector(4084), 12, 0x2B, "Fat12, 4084 dataClusters"},
                          {fat16Sector(4085), 16, 0x2B, "Fat16, 4085 dataClusters"},
                          {fat32Sector(65525), 32, 0x47, "Fat32, 65525 dataClusters"}};
    for (const Case& c : cases) {
        Fs::FatBpb bpb(c.sector.data());
        EXPECT_EQ(bpb.getFatType(), c.type);
        // The label pointer points into the object's own sector bytes, so subtracting data() gives
        // the offset.
        EXPECT_EQ(bpb.getVolumeLabel() - bpb.data(), static_cast<std::ptrdiff_t>(c.labelOffset));
        std::ostringstream out;
        bpb.diagnosticDisplay(out);
        EXPECT_NE(out.str().find(c.display), std::string::npos) << out.str();
    }
    // Without the boot signature 0x29 the display stops after reservedForNt;
    // numbers go back to decimal.
    std::vector<std::uint8_t> sector = fat16Sector(5000);
    sector[21] = 0xF8;
    std::ostringstream out;
    Fs::FatBpb(sector.data()).diagnosticDisplay(out);
    // If the display left the stream in hexadecimal, this would come out as ff and the check on
    // the last three characters would fail.
    out << 255;
    const std::string text = out.str();
    EXPECT_NE(text.find("                             media: f8\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "255");
    EXPECT_EQ(text.find("bootSignature"), std::string::npos);
    EXPECT_NE(text.find("reservedForNt: 0\n"), std::string::npos);
    // A sector that is no FAT says so.
    std::ostringstream bad;
    Fs::FatBpb().diagnosticDisplay(bad);
    EXPECT_NE(bad.str().find("Does not appear to be a FAT filesystem\n"), std::string::npos);
    // Fields that do not fit never wrap into a data area.
    std::vector<std::uint8_t> wrapped = fat16Sector(100);
    // Two FATs of 65535 sectors take 131070, while the volume has 1 + 64 + 32 + 400 = 497. An
    // unsigned subtraction would wrap to a huge cluster count, so the count has to be 0.
    storeLittleEndian16(&wrapped[22], 0xFFFF);
    EXPECT_EQ(Fs::FatBpb(wrapped.data()).getDataClusterCount(), 0u);
}

TEST(FatBpb, VolumesMadeByMkfsFat)
{
    DiskTest::TempFolder folder;
    struct Case {
        std::uint64_t megabytes;
        const char* options;
        std::uint32_t type;
    };
    // Beyond the three types, the rows vary the sector size (4096 bytes), the number of FATs (one)
    // and the reserved sectors (32), so that none of these can be taken as fixed.
    const Case cases[] = {{2, "-F 12", 12},
                          {4, "-F 16 -s 1", 16},
                          {40, "-F 32 -s 1", 32},
                          {20, "-F 16 -S 4096 -s 1", 16},
                          {2, "-F 12 -f 1 -R 32", 12},
                          {48, "-F 32 -s 1 -f 1", 32}};
    for (const Case& c : cases) {
        const std::string image = folder.file("v.img");
        // The skip leaves the whole test, not just this row.
        if (!makeFatImage(image, c.megabytes, c.options))
            GTEST_SKIP() << "mkfs.fat is not available";
        const std::vector<std::uint8_t> bytes = readBytes(image);
        const Fs::FatBpb bpb(bytes.data());
        // Dividing by the volume's own sector size matters for the 4096-byte row. The result is
        // the real size of the image, so isFat also compares the recorded total with it.
        const std::uint64_t sectors = bytes.size() / bpb.getBytesPerSector();
        EXPECT_TRUE(bpb.isFat(sectors)) << c.options;
        EXPECT_EQ(bpb.getFatType(), c.type) << c.options;
        // minfo shows the same geometry.
        const std::string info = mtoolsOutput("minfo -i '" + image + "'");
        // mtools parses the boot sector on its own, so a field read from the wrong offset shows up
        // as a difference here.
        EXPECT_NE(info.find("cluster size: " + std::to_string(bpb.getSectorsPerCluster()) + " sectors"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("reserved (boot) sectors: " + std::to_string(bpb.getReservedSectorCount())),
                  std::string::npos);
        EXPECT_NE(info.find("fats: " + std::to_string(bpb.getFatCount())), std::string::npos);
    }
}

} // namespace
