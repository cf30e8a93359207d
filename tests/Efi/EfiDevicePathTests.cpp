// Device paths parsed, compared, printed and written back byte for byte;
// efibootmgr reads the same bytes as the same partition and file.
#include "EfiTestSupport.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiEnvironmentVariables.h"

#include <cstdio>

using namespace Tovra::Efi;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putN(Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

const Bytes kEnd = {0x7F, 0xFF, 4, 0};
const Bytes kEndFF = {0xFF, 0xFF, 4, 0};

Bytes hdGpt(std::uint16_t length = 42, std::uint8_t format = 2, std::uint8_t signatureType = 2)
{
    Bytes b = {4, 1};
    put16(b, length);
    putN(b, 1, 4);
    putN(b, 0x800, 8);
    putN(b, 0x32000, 8);
    // 3808876b-c176-4e48-b7ae-04046e6cc752 in its stored layout.
    const Bytes guid = {0x6b, 0x87, 0x08, 0x38, 0x76, 0xc1, 0x48, 0x4e, 0xb7, 0xae, 0x04, 0x04, 0x6e, 0x6c, 0xc7, 0x52};
    b.insert(b.end(), guid.begin(), guid.end());
    b.push_back(format);
    b.push_back(signatureType);
    b.resize(b.size() + (length > 42 ? length - 42 : 0), 0);
    return b;
}

Bytes hdMbr(std::uint32_t signature)
{
    Bytes b = {4, 1, 42, 0};
    putN(b, 2, 4);
    putN(b, 0x800, 8);
    putN(b, 0x1000, 8);
    putN(b, signature, 4);
    b.resize(b.size() + 12, 0);
    b.push_back(1);
    b.push_back(1);
    return b;
}

Bytes file(const std::u16string& path, int lengthDelta = 0, bool terminate = true)
{
    Bytes b = {4, 4};
    put16(b, static_cast<std::uint16_t>(6 + 2 * path.size() + lengthDelta));
    for (char16_t c : path)
        put16(b, c);
    if (terminate)
        put16(b, 0);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(EfiDevicePath, ParsesPrintsAndWritesBackExactly)
{
    const std::u16string boot = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
    const Bytes pci = {1, 1, 6, 0, 0, 0x1f};
    const Bytes hd = hdGpt();
    const struct {
        const char* name;
        Bytes bytes;
        bool valid;
        std::size_t nodes;
        std::string dump;
        Bytes written; // empty: the bytes themselves
    } cases[] = {
        {"end", kEnd, true, 1, "", {}},
        {"end of type ff is written as 7f", kEndFF, true, 1, "", kEnd},
        {"a path ended by ff", cat({file(u"\\x"), kEndFF}), true, 2, " :: \\x", cat({file(u"\\x"), kEnd})},
        {"end of instance is unknown", cat({{0x7F, 0x01, 4, 0}, kEnd}), true, 2, "Unknown{127:1} ", {}},
        {"windows boot manager",
         cat({hdGpt(), file(boot), kEnd}),
         true,
         3,
         "GPT{3808876b-c176-4e48-b7ae-04046e6cc752} :: \\EFI\\Microsoft\\Boot\\bootmgfw.efi",
         {}},
        {"mbr partition", cat({hdMbr(0x0badcafe), file(u"\\x"), kEnd}), true, 3, "MBR{badcafe} :: \\x", {}},
        {"hard drive of length 44", cat({hdGpt(44), kEnd}), true, 2, "GPT{3808876b-c176-4e48-b7ae-04046e6cc752}", {}},
        {"hardware node", cat({pci, kEnd}), true, 2, "Unknown{1:1} ", {}},
        {"unknown type 2 subtype 1",
         cat({{2, 1, 12, 0, 0xd0, 0x41, 3, 0x0a, 0, 0, 0, 0}, kEnd}),
         true,
         2,
         "Unknown{2:1} ",
         {}},
        {"bytes after the end", cat({kEnd, {1, 2, 3}}), true, 1, "", kEnd},
        {"no end node", cat({hdGpt(), file(boot)}), false, 0, "", {}},
        {"empty", {}, false, 0, "", {}},
        {"one byte", {0xFF}, false, 0, "", {}},
        {"end with length 5", {0x7F, 0xFF, 5, 0, 0}, false, 0, "", {}},
        {"end cut short", {0xFF, 0xFF, 4}, false, 0, "", {}},
        {"file length one character long", cat({file(u"\\x", 2), kEnd}), false, 0, "", {}},
        {"file without terminator", file(u"\\x", 0, false), false, 0, "", {}},
        {"hard drive format 3", cat({hdGpt(42, 3), kEnd}), false, 0, "", {}},
        {"hard drive signature type 3", cat({hdGpt(42, 2, 3), kEnd}), false, 0, "", {}},
        {"hard drive length 41", cat({hdGpt(41), kEnd}), false, 0, "", {}},
        {"hard drive cut short", Bytes(hd.begin(), hd.begin() + 30), false, 0, "", {}},
        {"unknown length 3", {1, 1, 3, 0, 0xFF, 0xFF, 4, 0}, false, 0, "", {}},
        {"unknown length 2", {1, 1, 2, 0}, false, 0, "", {}},
        {"unknown past the end", {1, 1, 40, 0, 0xFF, 0xFF, 4, 0}, false, 0, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EfiDevicePath path(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(path.isValid(), c.valid);
        if (!c.valid) {
            EXPECT_FALSE(path == path);
            Bytes out(64);
            std::uint8_t* cursor = out.data();
            std::size_t remaining = out.size();
            EXPECT_FALSE(path.generateData(cursor, remaining));
            continue;
        }
        EXPECT_EQ(path.nodes().size(), c.nodes);
        EXPECT_EQ(path.dump(), c.dump);
        const Bytes expected =
            c.written.empty() ? Bytes(c.bytes.begin(), c.bytes.begin() + path.totalLength()) : c.written;
        EXPECT_EQ(path.totalLength(), expected.size());
        Bytes out(path.totalLength());
        std::uint8_t* cursor = out.data();
        std::size_t remaining = out.size();
        ASSERT_TRUE(path.generateData(cursor, remaining));
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(out, expected);
        // One byte short fails.
        cursor = out.data();
        remaining = out.size() - 1;
        EXPECT_FALSE(path.generateData(cursor, remaining));
        const EfiDevicePath copy(path);
        EXPECT_TRUE(copy == path);
    }
}

TEST(EfiDevicePath, ComparesNodesByTheirMeaning)
{
    const Bytes a = cat({hdGpt(42), file(u"\\EFI\\BOOT\\BOOTX64.EFI"), kEnd});
    const Bytes longer = cat({hdGpt(44), file(u"\\EFI\\BOOT\\BOOTX64.EFI"), kEnd});
    const Bytes lower = cat({hdGpt(42), file(u"\\efi\\boot\\bootx64.efi"), kEnd});
    const Bytes other = cat({hdMbr(1), file(u"\\EFI\\BOOT\\BOOTX64.EFI"), kEnd});
    const EfiDevicePath pa(a.data(), a.size());
    EXPECT_TRUE(pa == EfiDevicePath(longer.data(), longer.size()));
    EXPECT_FALSE(pa == EfiDevicePath(lower.data(), lower.size()));
    EXPECT_FALSE(pa == EfiDevicePath(other.data(), other.size()));
    EXPECT_FALSE(pa == EfiDevicePath(true));
    EXPECT_TRUE(EfiDevicePath(true) == EfiDevicePath(true));
    EXPECT_FALSE(EfiDevicePath(false).isValid());

    // Built nodes write what the firmware holds.
    const auto guid = Tovra::Utilities::uuidFromString("3808876b-c176-4e48-b7ae-04046e6cc752");
    const EfiDevicePathNodeHardDriveMedia built(1, 0x800, 0x32000, guid);
    Bytes out(42);
    std::uint8_t* cursor = out.data();
    std::size_t remaining = out.size();
    ASSERT_TRUE(built.generateData(cursor, remaining));
    EXPECT_EQ(out, hdGpt());
    EXPECT_TRUE(built == *pa.nodes()[0]);
}

TEST(EfiDevicePath, BootEntryNames)
{
    const std::pair<std::uint16_t, std::u16string> cases[] = {
        {0, u"Boot0000"}, {10, u"Boot000A"}, {0x2001, u"Boot2001"}, {0xFFFF, u"BootFFFF"}};
    for (const auto& [number, name] : cases)
        EXPECT_EQ(generateBootOrderVariableName(number), name);
}

// efibootmgr reads the paths this code writes as the same partition and file.
class EfiDevicePathFirmware : public EfiTest::FirmwareMachine {};

TEST_F(EfiDevicePathFirmware, EfibootmgrReadsTheWrittenPath)
{
    if (!haveEfibootmgr())
        GTEST_SKIP() << "efibootmgr missing";
    const Bytes bytes = cat({hdGpt(), file(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi"), kEnd});
    const EfiDevicePath path(bytes.data(), bytes.size());
    ASSERT_TRUE(path.isValid());
    Bytes option = {1, 0, 0, 0};
    put16(option, static_cast<std::uint16_t>(path.totalLength()));
    for (char16_t c : std::u16string(u"Windows Boot Manager"))
        put16(option, c);
    put16(option, 0);
    const std::size_t at = option.size();
    option.resize(at + path.totalLength());
    std::uint8_t* cursor = option.data() + at;
    std::size_t remaining = path.totalLength();
    ASSERT_TRUE(path.generateData(cursor, remaining));
    EfiEnvironmentVariables& variables = EfiEnvironmentVariables::getInstance();
    ASSERT_TRUE(variables.set(generateBootOrderVariableName(1), kEfiGlobalVariableGuid, option.data(), option.size()));
    const std::uint8_t order[] = {1, 0};
    ASSERT_TRUE(variables.set(u"BootOrder", kEfiGlobalVariableGuid, order, sizeof order));
    const std::string out = efibootmgr();
    EXPECT_NE(out.find("Boot0001* Windows Boot Manager\tHD(1,GPT,3808876b-c176-4e48-b7ae-04046e6cc752,0x800,0x32000)/"
                       "File(\\EFI\\Microsoft\\Boot\\bootmgfw.efi)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Path(255,255"), std::string::npos) << out;
}

namespace {

struct Captured {
    Tovra::Utilities::PropertySet disk;
    Tovra::Utilities::PropertySet volume;
};

// A GPT disk's volume of 200 MiB in 512-byte blocks in slot 0.
Captured capturedGpt(std::uint64_t extents = 1, bool withSlot = true)
{
    Captured c;
    Tovra::Disk::DiskFormatProperties disk;
    disk.setPartitionNodeFormat(static_cast<std::int32_t>(Tovra::Disk::PartitionNodeFormat::GptDisk));
    disk.write(c.disk);
    Tovra::Disk::VolumeProperties volume;
    if (withSlot)
        volume.setSlotNumber(0);
    volume.setStart(0x800 * 512ull);
    volume.setMaximumSize(209715200);
    volume.setNumberOfExtents(extents);
    volume.write(c.volume);
    c.volume.set(Tovra::Utilities::Property(Tovra::Disk::PID_VOLUME_BYTES_PER_BLOCK, std::uint64_t{512}));
    Tovra::Disk::VolumePropertiesGpt gpt(c.volume);
    gpt.setId(Tovra::Utilities::uuidFromString("3808876b-c176-4e48-b7ae-04046e6cc752"));
    gpt.write(c.volume);
    return c;
}

} // namespace

TEST(EfiDevicePath, FindsAndRetargetsTheCapturedPartition)
{
    Bytes hd = hdGpt();
    Tovra::Core::storeLittleEndian64(hd.data() + 16, 409600);
    const Bytes acpi = {2, 1, 12, 0, 0xd0, 0x41, 3, 0x0a, 0, 0, 0, 0};
    const Bytes pci = {1, 1, 6, 0, 0, 0x1f};
    const Bytes boot = file(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
    const Bytes bytes = cat({acpi, pci, hd, boot, kEnd});
    const Captured captured = capturedGpt();
    EfiDevicePath path(bytes.data(), bytes.size());
    ASSERT_TRUE(path.isValid());
    EXPECT_EQ(path.findNode(captured.disk, captured.volume, 0x800), 2u);
    EXPECT_FALSE(path.containsNode(captured.disk, captured.volume, 0x801));
    EXPECT_FALSE(path.containsNode(capturedGpt(2).disk, capturedGpt(2).volume, 0x800));
    EXPECT_FALSE(path.containsNode(capturedGpt(1, false).disk, capturedGpt(1, false).volume, 0x800));

    const auto target = std::make_shared<EfiDevicePathNodeHardDriveMedia>(
        1, 0x1000, 0x32000, Tovra::Utilities::uuidFromString("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
    EXPECT_FALSE(path.retarget(captured.disk, captured.volume, 0x800,
                               std::make_shared<EfiDevicePathNodeHardDriveMedia>(nullptr, 0), true));
    EXPECT_EQ(path.nodes().size(), 5u);

    EfiDevicePath kept(path);
    ASSERT_TRUE(kept.retarget(captured.disk, captured.volume, 0x800, target, false));
    EXPECT_EQ(kept.nodes().size(), 5u);
    EXPECT_EQ(kept.totalLength(), bytes.size());

    ASSERT_TRUE(path.retarget(captured.disk, captured.volume, 0x800, target, true));
    ASSERT_EQ(path.nodes().size(), 3u);
    EXPECT_EQ(path.totalLength(), bytes.size() - acpi.size() - pci.size());
    EXPECT_EQ(path.dump(), "GPT{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee} :: \\EFI\\Microsoft\\Boot\\bootmgfw.efi");
    EXPECT_FALSE(path.retarget(captured.disk, captured.volume, 0x800, target, true));
}
