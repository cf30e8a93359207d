// Load options with and without Windows optional data: made, written, read
// back byte for byte, compared, printed, retargeted; efibootmgr reads them.
#include "EfiTestSupport.h"

#include "Efi/EfiEnvironmentVariables.h"
#include "Efi/EfiLoadOption.h"

using namespace Tovra::Efi;

namespace {

using Bytes = std::vector<std::uint8_t>;

const auto kEspGuid = Tovra::Utilities::uuidFromString("3808876b-c176-4e48-b7ae-04046e6cc752");
const auto kWindowsGuid = Tovra::Utilities::uuidFromString("11111111-2222-3333-4444-555555555555");

// HD(partition)/File(file)/End.
EfiDevicePath pathTo(std::uint32_t partition, const Tovra::Utilities::UUID& guid, const std::u16string& file)
{
    Bytes bytes(200);
    std::uint8_t* cursor = bytes.data();
    std::size_t remaining = bytes.size();
    EfiDevicePathNodeHardDriveMedia(partition, 0x800, 0x32000, guid).generateData(cursor, remaining);
    if (!file.empty())
        EfiDevicePathNodeFilePathMedia(file).generateData(cursor, remaining);
    EfiDevicePathNodeEnd().generateData(cursor, remaining);
    return EfiDevicePath(bytes.data(), bytes.size() - remaining);
}

Bytes written(const EfiLoadOption& option)
{
    Bytes out(static_cast<std::size_t>(option.totalLength()));
    EXPECT_TRUE(option.generateData(out.data(), out.size()));
    return out;
}

const std::u16string kBootmgfw = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

} // namespace

TEST(EfiLoadOption, WindowsBootManagerRoundTrips)
{
    const EfiDevicePath path = pathTo(1, kEspGuid, kBootmgfw);
    ASSERT_EQ(path.totalLength(), 116u);
    const EfiLoadOption made(u"Windows Boot Manager", path, u"/noexecute=optin", pathTo(2, kWindowsGuid, u""));
    ASSERT_TRUE(made.isValid());
    const Bytes bytes = written(made);
    // 4 + 2 + 42 description + 116 path + 8 + (12 + 36) + (12 + 46).
    EXPECT_EQ(bytes.size(), 278u);
    EXPECT_EQ(made.totalLength(), bytes.size());

    const EfiLoadOption loaded(bytes.data(), bytes.size());
    ASSERT_TRUE(loaded.isValid());
    EXPECT_EQ(loaded.totalLength(), bytes.size());
    EXPECT_TRUE(loaded == made);
    EXPECT_EQ(written(loaded), bytes);
    EXPECT_EQ(loaded.dump(), "   Menu Name:       Windows Boot Manager\n"
                             "   Boot File Path:  GPT{3808876b-c176-4e48-b7ae-04046e6cc752} :: "
                             "\\EFI\\Microsoft\\Boot\\bootmgfw.efi\n"
                             "   Os Load Options: \"/noexecute=optin\"\n"
                             "   Os File Path:    GPT{11111111-2222-3333-4444-555555555555}\n");

    // An end node stored as FF FF is written back as 7F FF; head words do not count in equality.
    Bytes ff = bytes;
    const std::size_t end = 6 + 42 + 116 - 4;
    ASSERT_EQ(ff[end], 0x7F);
    ff[end] = 0xFF;
    ff[6 + 42 + 116 + 8] ^= 0x10;
    const EfiLoadOption fromFf(ff.data(), ff.size());
    ASSERT_TRUE(fromFf.isValid());
    EXPECT_TRUE(fromFf == made);
    Bytes expected = bytes;
    expected[6 + 42 + 116 + 8] ^= 0x10;
    EXPECT_EQ(written(fromFf), expected);

    // One byte short of the total fails.
    Bytes shortBuffer(bytes.size() - 1);
    EXPECT_FALSE(loaded.generateData(shortBuffer.data(), shortBuffer.size()));
}

TEST(EfiLoadOption, ReadsOnlyWhatLiesWithinTheValue)
{
    const EfiDevicePath path = pathTo(1, kEspGuid, u"\\EFI\\BOOT\\BOOTX64.EFI");
    const EfiLoadOption plain(u"UEFI OS", path, u"", EfiDevicePath(false));
    ASSERT_TRUE(plain.isValid());
    EXPECT_FALSE(plain.optionalData());
    EXPECT_EQ(plain.totalLength(), 2 * 7 + path.totalLength() + 8);
    const Bytes bytes = written(plain);
    const Bytes windows = written(EfiLoadOption(u"W", path, u"", pathTo(2, kWindowsGuid, u"")));

    auto with = [](Bytes b, std::initializer_list<std::uint8_t> more) {
        b.insert(b.end(), more);
        return b;
    };
    Bytes longerList = bytes;
    longerList[4] += 2;
    Bytes unterminated(bytes.begin(), bytes.begin() + 6 + 2 * 7);
    const struct {
        const char* name;
        Bytes bytes;
        bool valid;
        bool windowsData;
        std::size_t total;
    } cases[] = {
        {"plain", bytes, true, false, bytes.size()},
        {"other optional data is dropped", with(bytes, {'X', 'Y', 'Z'}), true, false, bytes.size()},
        {"windows data", windows, true, true, windows.size()},
        {"a trailing byte drops windows data", with(windows, {0}), true, false, 6 + 2 * 2 + path.totalLength()},
        {"file-path-list length 2 too large", longerList, false, false, 0},
        {"description without terminator", unterminated, false, false, 0},
        {"path cut short", Bytes(bytes.begin(), bytes.end() - 1), false, false, 0},
        {"attributes only", Bytes(bytes.begin(), bytes.begin() + 4), false, false, 0},
        {"empty", {}, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EfiLoadOption option(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(option.isValid(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(static_cast<bool>(option.optionalData()), c.windowsData);
        EXPECT_EQ(option.totalLength(), c.total);
        EXPECT_EQ(written(option), Bytes(c.bytes.begin(), c.bytes.begin() + c.total));
    }
}

TEST(EfiLoadOption, PadsOptionsAndPrintsAnEmptyText)
{
    EXPECT_EQ(MicrosoftOptionalNodeBootOptions::paddedSize(5), 12u);
    EXPECT_EQ(MicrosoftOptionalNodeBootOptions::paddedSize(4), 12u);
    EXPECT_EQ(MicrosoftOptionalNodeBootOptions::paddedSize(0), 4u);
    const EfiLoadOption option(u"W", pathTo(1, kEspGuid, kBootmgfw), u"", pathTo(2, kWindowsGuid, u""));
    EXPECT_NE(option.dump().find("   Os Load Options: N/A\n"), std::string::npos);
}

TEST(EfiLoadOption, RetargetsItsPathOnly)
{
    EfiLoadOption option(u"Windows Boot Manager", pathTo(1, kEspGuid, kBootmgfw), u"", pathTo(2, kWindowsGuid, u""));
    const std::uint64_t total = option.totalLength();
    const auto target = std::make_shared<EfiDevicePathNodeHardDriveMedia>(1, 0x800, 0x32000, kWindowsGuid);
    // Descriptions that name no partition: nothing moves.
    EXPECT_FALSE(option.retarget({}, {}, 0x800, target, true));
    EXPECT_EQ(option.totalLength(), total);
}

class EfiLoadOptionFirmware : public EfiTest::FirmwareMachine {};

TEST_F(EfiLoadOptionFirmware, EfibootmgrReadsTheOption)
{
    if (!haveEfibootmgr())
        GTEST_SKIP() << "efibootmgr missing";
    const EfiLoadOption option(u"Windows Boot Manager", pathTo(1, kEspGuid, kBootmgfw), u"",
                               pathTo(2, kWindowsGuid, u""));
    const Bytes bytes = written(option);
    EfiEnvironmentVariables& variables = EfiEnvironmentVariables::getInstance();
    ASSERT_TRUE(variables.set(u"Boot0002", kEfiGlobalVariableGuid, bytes.data(), bytes.size()));
    const std::uint8_t order[] = {2, 0};
    ASSERT_TRUE(variables.set(u"BootOrder", kEfiGlobalVariableGuid, order, sizeof order));
    const std::string out = efibootmgr();
    EXPECT_NE(out.find("Boot0002* Windows Boot Manager\tHD(1,GPT,3808876b-c176-4e48-b7ae-04046e6cc752,0x800,0x32000)/"
                       "File(\\EFI\\Microsoft\\Boot\\bootmgfw.efi)WINDOWS"),
              std::string::npos)
        << out;
}
