// BCD stores grown by hivex, walked and rewritten by the boot configuration,
// read back through hivexget and hivexregedit.
#include "BcdElements.h"
#include "TestSupport/HiveFixture.h"

#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "TvRegUpd/WindowsBootConfig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tovra::TvRegUpd;
using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;
using BcdTest::Bytes;
using BcdTest::mbr;

namespace {

using BcdTest::elementReg;
using BcdTest::objectReg;

class BcdStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("hivexregedit") || !haveTool("hivexget"))
            GTEST_SKIP() << "hivexregedit or hivexget (libhivex-bin, libwin-hivex-perl) missing";
    }
    std::string path() const { return dir.file("BCD"); }
    void makeStore(const std::string& objects)
    {
        writeBytes(path(), minimalHive());
        mergeRegistryText(path(), dir.file("merge.reg"),
                          "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
                          "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" +
                              objects);
    }
    bool update(const std::vector<LocationMove>& moves, const DiskLocation& store, int conversionKind)
    {
        auto stream = std::make_shared<HostFileStream>(path());
        NtRegistryHiveRef hive = NtRegistryHive::make(stream, u"BCD", false, true);
        const bool done = WindowsBootConfig::updateBcdObjects(*hive, moves, store, conversionKind);
        hive->flush();
        return done;
    }
    // The bytes hivexget shows for a value.
    Bytes element(const std::string& guid, const char* element)
    {
        return valueBytes(path(), "\\Objects\\" + guid + "\\Elements\\" + element, "Element");
    }
    std::string exportStore() { return run("hivexregedit --export '" + path() + "' '\\'"); }

    TempDir dir;
};

const std::string kBootmgr = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const std::string kLoader = "{0a1b2c3d-0000-4000-8000-00000000aaaa}";
const std::string kOther = "{0a1b2c3d-0000-4000-8000-00000000bbbb}";
const std::string kUefiOnly = "{0a1b2c3d-0000-4000-8000-00000000cccc}";

} // namespace

// Partition 1 moves from (0x12345678, 1 MiB) to (0x9ABCDEF0, 2 MiB): exactly
// those bytes change; the boot-partition device names the store's volume;
// an element of another disk, or one not understood, stays as it was.
TEST_F(BcdStoreTest, RetargetsDeviceElementsInPlace)
{
    using namespace BcdTest;
    const Bytes loader = BcdTest::element(device(6, mbrPartition(1 << 20, 0x12345678)));
    const Bytes other = BcdTest::element(device(6, mbrPartition(1 << 20, 0x11111111)));
    const Bytes boot = BcdTest::element(device(5, gptPartition(0, 0)));
    const Bytes unknown = BcdTest::element(device(3, mbrPartition(1 << 20, 0x12345678)));
    makeStore(objectReg(kBootmgr, 0x10100002, elementReg(kBootmgr, "11000001", regHex(boot))) +
              objectReg(kLoader, 0x10200003,
                        elementReg(kLoader, "11000001", regHex(loader)) +
                            elementReg(kLoader, "21000001", regHex(loader)) +
                            elementReg(kLoader, "31000003", regHex(unknown))) +
              objectReg(kOther, 0x10200003, elementReg(kOther, "21000001", regHex(other))));
    ASSERT_EQ(element(kLoader, "11000001"), loader);

    const DiskLocation store = mbr(0x9abcdef0, 2 << 20);
    ASSERT_TRUE(update({{mbr(0x12345678, 1 << 20), store}}, store, kConversionNone));

    Bytes expected = loader;
    expected[16 + 16 + 2] = 0x20;
    Tovra::Core::storeLittleEndian32(expected.data() + 16 + 16 + 24, 0x9abcdef0);
    EXPECT_EQ(element(kLoader, "11000001"), expected);
    EXPECT_EQ(element(kLoader, "21000001"), expected);
    EXPECT_EQ(element(kLoader, "31000003"), unknown);
    EXPECT_EQ(element(kOther, "21000001"), other);
    EXPECT_EQ(element(kBootmgr, "11000001"), expected);
    EXPECT_NE(exportStore().find(kOther), std::string::npos);
}

// Partitions that each move to the next one's old place (the disk's
// signature kept): a device moves once, from its old place, and is not
// taken on by the entry whose old place it now names.
TEST_F(BcdStoreTest, EachDeviceMovesOnceFromItsOldPlace)
{
    using namespace BcdTest;
    constexpr std::uint64_t kMiB = 1 << 20;
    const Bytes loader = BcdTest::element(device(6, mbrPartition(101 * kMiB, 0x33333333)));
    const Bytes data = BcdTest::element(device(2, mbrPartition(201 * kMiB, 0x33333333)));
    makeStore(
        objectReg(kLoader, 0x10200003,
                  elementReg(kLoader, "11000001", regHex(loader)) + elementReg(kLoader, "21000001", regHex(loader))) +
        objectReg(kOther, 0x10200003, elementReg(kOther, "21000001", regHex(data))));

    const std::vector<LocationMove> moves = {{mbr(0x33333333, 1 * kMiB), mbr(0x33333333, 1 * kMiB)},
                                             {mbr(0x33333333, 101 * kMiB), mbr(0x33333333, 201 * kMiB)},
                                             {mbr(0x33333333, 201 * kMiB), mbr(0x33333333, 401 * kMiB)}};
    ASSERT_TRUE(update(moves, mbr(0x33333333, 201 * kMiB), kConversionNone));
    const Bytes movedLoader = BcdTest::element(device(6, mbrPartition(201 * kMiB, 0x33333333)));
    EXPECT_EQ(element(kLoader, "11000001"), movedLoader);
    EXPECT_EQ(element(kLoader, "21000001"), movedLoader);
    EXPECT_EQ(element(kOther, "21000001"), BcdTest::element(device(2, mbrPartition(401 * kMiB, 0x33333333))));

    // Two partitions that swap their places swap their devices.
    makeStore(objectReg(kLoader, 0x10200003, elementReg(kLoader, "21000001", regHex(loader))) +
              objectReg(kOther, 0x10200003, elementReg(kOther, "21000001", regHex(data))));
    ASSERT_TRUE(update({{mbr(0x33333333, 101 * kMiB), mbr(0x33333333, 201 * kMiB)},
                        {mbr(0x33333333, 201 * kMiB), mbr(0x33333333, 101 * kMiB)}},
                       mbr(0x33333333, 1 * kMiB), kConversionNone));
    EXPECT_EQ(element(kLoader, "21000001"), movedLoader);
    EXPECT_EQ(element(kOther, "21000001"), BcdTest::element(device(2, mbrPartition(101 * kMiB, 0x33333333))));
}

// With no partitions in the map every understood element is written back, unchanged.
TEST_F(BcdStoreTest, AnEmptyMapWritesElementsBackUnchanged)
{
    using namespace BcdTest;
    const Bytes other = BcdTest::element(device(6, mbrPartition(1 << 20, 0x11111111)));
    makeStore(objectReg(kOther, 0x10200003, elementReg(kOther, "11000001", regHex(other))));
    ASSERT_TRUE(update({}, mbr(1, 0), kConversionNone));
    EXPECT_EQ(element(kOther, "11000001"), other);
}

TEST_F(BcdStoreTest, ConvertsLoaderPathsAndDropsUefiOnlyObjects)
{
    const std::string paths[][2] = {
        {"\\\\WINDOWS\\\\SYSTEM32\\\\WINLOAD.EXE", "\\Windows\\system32\\winload.efi"},
        {"\\\\Windows\\\\system32\\\\winresume.exe", "\\Windows\\system32\\winresume.efi"},
        {"\\\\Boot\\\\memtest.exe", "\\EFI\\Microsoft\\Boot\\memtest.efi"},
        {"\\\\bootmgr", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
    };
    for (const auto& pair : paths) {
        SCOPED_TRACE(pair[1]);
        makeStore(objectReg(kLoader, 0x10200003, elementReg(kLoader, "12000002", "\"" + pair[0] + "\"")) +
                  objectReg(kUefiOnly, 0x101fffff, elementReg(kUefiOnly, "12000002", "\"\\\\x\"")));
        ASSERT_TRUE(update({}, mbr(1, 0), kConversionBiosToUefi));
        EXPECT_EQ(run("hivexget '" + path() + "' '\\Objects\\" + kLoader + "\\Elements\\12000002' Element"),
                  pair[1] + "\n");
        EXPECT_NE(exportStore().find(kUefiOnly), std::string::npos);

        ASSERT_TRUE(update({}, mbr(1, 0), kConversionUefiToBios));
        std::string bios = pair[0];
        for (std::size_t at; (at = bios.find("\\\\")) != std::string::npos;)
            bios.replace(at, 2, "\\");
        const std::string back =
            run("hivexget '" + path() + "' '\\Objects\\" + kLoader + "\\Elements\\12000002' Element");
        EXPECT_TRUE(strcasecmp(back.c_str(), (bios + "\n").c_str()) == 0) << back;
        const std::string exported = exportStore();
        EXPECT_EQ(exported.find(kUefiOnly), std::string::npos);
        EXPECT_NE(exported.find(kLoader), std::string::npos);
    }
}

TEST_F(BcdStoreTest, AStoreWithoutObjectsIsNotUpdated)
{
    writeBytes(path(), minimalHive());
    EXPECT_FALSE(update({}, mbr(1, 0), kConversionNone));
}

// Disk locations from disk and partition descriptions, and their equality.
TEST(DiskLocation, BuiltFromDescriptionsAndCompared)
{
    Tovra::Utilities::PropertySet mbrDisk;
    Tovra::Disk::DiskFormatPropertiesBios bios;
    bios.setWindowsNtId(0x12345678);
    bios.write(mbrDisk);
    const DiskLocation m = DiskLocation::fromProperties(mbrDisk, 1 << 20, nullptr);
    EXPECT_EQ(m.style, DiskLocation::kMbr);
    EXPECT_EQ(m.diskSignature, 0x12345678u);
    EXPECT_EQ(m.byteOffset, 1u << 20);
    EXPECT_EQ(DiskLocation::fromProperties({}, 512, nullptr).diskSignature, 0u);

    Tovra::Utilities::PropertySet gptDisk;
    Tovra::Disk::DiskFormatPropertiesGpt gptProps;
    const auto diskGuid = Tovra::Utilities::uuidFromString("11111111-2222-3333-4444-555555555555");
    const auto partGuid = Tovra::Utilities::uuidFromString("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    gptProps.setGptUuid(diskGuid);
    gptProps.write(gptDisk);
    Tovra::Utilities::PropertySet partition;
    Tovra::Disk::VolumePropertiesGpt volume;
    volume.setId(partGuid);
    volume.write(partition);
    const DiskLocation g = DiskLocation::fromProperties(gptDisk, 1 << 20, &partition);
    EXPECT_EQ(g.style, DiskLocation::kGpt);
    EXPECT_TRUE(Tovra::Utilities::uuidEqual(g.diskGuid, diskGuid));
    EXPECT_TRUE(Tovra::Utilities::uuidEqual(g.partitionGuid, partGuid));
    EXPECT_FALSE(g.isZero());
    EXPECT_TRUE(DiskLocation{}.isZero());
    const DiskLocation noPartition = DiskLocation::fromProperties(gptDisk, 0, nullptr);
    EXPECT_TRUE(Tovra::Utilities::uuidEqual(noPartition.partitionGuid, Tovra::Utilities::UUID{}));

    DiskLocation otherOffset = m;
    otherOffset.byteOffset = 2 << 20;
    DiskLocation sameGuidsOtherOffset = g;
    sameGuidsOtherOffset.byteOffset = 7;
    DiskLocation otherStyle = m;
    otherStyle.style = 2;
    const struct {
        DiskLocation a, b;
        bool equal;
    } cases[] = {
        {m, m, true},
        {m, otherOffset, false},
        {g, g, true},
        {g, sameGuidsOtherOffset, true},
        {g, noPartition, false},
        {m, g, false},
        {otherStyle, otherStyle, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal);
}

// A key path opens one child a component, skipping empty ones; a missing
// key on the way gives none. Element ids name their keys in lower-case
// hexadecimal and read back.
TEST_F(BcdStoreTest, KeyPathsReachElementKeysAndStopAtAMissingKey)
{
    makeStore(objectReg(kLoader, 0x10200003, elementReg(kLoader, "12000004", "\"Windows\"")));
    auto stream = std::make_shared<HostFileStream>(path());
    NtRegistryHiveRef hive = NtRegistryHive::make(stream, u"BCD", true, true);
    RegistryKeyRef root = hive->getRootKey();
    const std::u16string object = u"Objects\\" + std::u16string(kLoader.begin(), kLoader.end());
    EXPECT_EQ(WindowsBootConfig::elementKeyPath(0x12000004), u"Elements\\12000004");
    EXPECT_EQ(WindowsBootConfig::elementKeyPath(0x0ABC), u"Elements\\abc");
    RegistryKeyRef element = WindowsBootConfig::openKeyPath(
        *root, u"\\" + object + u"\\\\" + WindowsBootConfig::elementKeyPath(0x12000004), true);
    ASSERT_TRUE(element);
    RegistryValue value;
    ASSERT_TRUE(element->getValue(u"Element", value));
    EXPECT_EQ(value.getUcs2String(), u"Windows");
    EXPECT_FALSE(WindowsBootConfig::openKeyPath(*root, object + u"\\Elements\\22000002", true));
    EXPECT_FALSE(WindowsBootConfig::openKeyPath(*root, u"Nothing\\Elements", true));
    for (const auto& [text, number] : std::vector<std::pair<std::u16string, std::uint32_t>>{
             {u"12000004", 0x12000004}, {u"abc", 0xABC}, {u"FF", 0xFF}, {u"", 0}, {u"1x2", 1}})
        EXPECT_EQ(WindowsBootConfig::parseHexNumber(text), number);
}
