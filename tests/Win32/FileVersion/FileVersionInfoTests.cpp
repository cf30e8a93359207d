#include "Win32/FileVersion/FileVersionInfo.h"

#include "Platform/FileVersion.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Tovra::Win32::FileVersionInfo;

namespace {

// Builds a VS_VERSIONINFO tree.
struct Block {
    std::u16string key;
    std::vector<std::uint8_t> value;
    bool text = false;
    std::vector<Block> children;

    static Block string(const std::u16string& key, const std::u16string& value)
    {
        Block b{key, {}, true, {}};
        const std::u16string withNul = value + u'\0';
        b.value.resize(withNul.size() * 2);
        std::memcpy(b.value.data(), withNul.data(), b.value.size());
        return b;
    }

    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out(6);
        const std::u16string withNul = key + u'\0';
        const auto* keyBytes = reinterpret_cast<const std::uint8_t*>(withNul.data());
        out.insert(out.end(), keyBytes, keyBytes + withNul.size() * 2);
        out.resize((out.size() + 3) & ~std::size_t{3});
        out.insert(out.end(), value.begin(), value.end());
        for (const Block& child : children) {
            out.resize((out.size() + 3) & ~std::size_t{3});
            const auto childBytes = child.bytes();
            out.insert(out.end(), childBytes.begin(), childBytes.end());
        }
        const auto length = static_cast<std::uint16_t>(out.size());
        const auto valueLength = static_cast<std::uint16_t>(text ? value.size() / 2 : value.size());
        const std::uint16_t type = text ? 1 : 0;
        std::memcpy(out.data(), &length, 2);
        std::memcpy(out.data() + 2, &valueLength, 2);
        std::memcpy(out.data() + 4, &type, 2);
        return out;
    }
};

template <class T>
std::vector<std::uint8_t> raw(const T& value)
{
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

std::shared_ptr<FileVersionInfo> makeInfo(const Block& root)
{
    const auto bytes = root.bytes();
    std::shared_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return std::make_shared<FileVersionInfo>(buffer, bytes.size());
}

Block versionResource(DWORD flagsMask, DWORD flags)
{
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x10000;
    fixed.dwFileVersionMS = (5u << 16) | 2;
    fixed.dwFileVersionLS = (3790u << 16) | 1830;
    fixed.dwProductVersionMS = (6u << 16) | 1;
    fixed.dwProductVersionLS = 7601;
    fixed.dwFileFlagsMask = flagsMask;
    fixed.dwFileFlags = flags;
    fixed.dwFileOS = 0x40004;
    fixed.dwFileType = 2;
    fixed.dwFileSubtype = 7;
    fixed.dwFileDateMS = 0x01D2;
    fixed.dwFileDateLS = 0x3456789A;

    const std::uint16_t translations[] = {0x0409, 0x04B0, 0x0407, 0x04E4};
    Block english{u"040904b0", {}, false, {Block::string(u"CompanyName", u"Example Ltd"),
                                           Block::string(u"FileVersion", u"5.2.3790.1830")}};
    Block german{u"040704e4", {}, false, {Block::string(u"CompanyName", u"Beispiel GmbH"),
                                          Block::string(u"Comments", u"Nur auf Deutsch")}};
    Block strings{u"StringFileInfo", {}, false, {english, german}};
    Block translation{u"Translation", raw(translations), false, {}};
    Block vars{u"VarFileInfo", {}, false, {translation}};
    return Block{u"VS_VERSION_INFO", raw(fixed), false, {strings, vars}};
}

TEST(FileVersionInfoTest, FixedNumbersAndDates)
{
    auto info = makeInfo(versionResource(0x3F, 0));
    EXPECT_EQ(info->getFileMajorVersion(), 5);
    EXPECT_EQ(info->getFileMinorVersion(), 2);
    EXPECT_EQ(info->getBuildNumber(), 3790);
    EXPECT_EQ(info->getProductMajorVersion(), 6);
    EXPECT_EQ(info->getProductMinorVersion(), 1);
    EXPECT_EQ(info->getFileCreationDate(), 0x000001D23456789Aull);
    EXPECT_EQ(info->operatingSystem(), 0x40004u);
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    info->fileType(type, subtype);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(subtype, 7u);
}

TEST(FileVersionInfoTest, AFlagCountsOnlyWhenTheMaskDeclaresIt)
{
    struct Case {
        DWORD mask;
        DWORD flags;
        bool debug, prerelease, patched, privateBuild, special;
    };
    const Case cases[] = {
        {0x3F, 0x00, false, false, false, false, false},
        {0x3F, 0x2F, true, true, true, true, true},
        {0x3E, 0x01, false, false, false, false, false}, // mask clears VS_FF_DEBUG
        {0x22, 0x3F, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        auto info = makeInfo(versionResource(c.mask, c.flags));
        EXPECT_EQ(info->compiledWithDebugInformation(), c.debug) << c.mask << " " << c.flags;
        EXPECT_EQ(info->preReleaseBuild(), c.prerelease);
        EXPECT_EQ(info->fileIsPatched(), c.patched);
        EXPECT_EQ(info->privateBuild(), c.privateBuild);
        EXPECT_EQ(info->specialBuild(), c.special);
    }
}

TEST(FileVersionInfoTest, TextsPerTranslation)
{
    auto info = makeInfo(versionResource(0x3F, 0));
    std::uint32_t count = 0;
    const std::uint16_t* pairs = info->getTranslationArray(count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pairs[2], 0x0407);
    EXPECT_EQ(pairs[3], 0x04E4);

    std::u16string text = u"unchanged";
    EXPECT_TRUE(info->getCompanyNameString(0, text));
    EXPECT_EQ(text, u"Example Ltd");
    EXPECT_TRUE(info->getCompanyNameString(1, text));
    EXPECT_EQ(text, u"Beispiel GmbH");
    text = u"unchanged";
    EXPECT_FALSE(info->getCompanyNameString(2, text));
    EXPECT_EQ(text, u"unchanged");
    EXPECT_FALSE(info->getCommentsString(0, text)) << "only the German table has comments";
    EXPECT_TRUE(info->getCommentsString(1, text));
    EXPECT_EQ(text, u"Nur auf Deutsch");
    EXPECT_TRUE(info->getFileVersionString(0, text));
    EXPECT_EQ(text, u"5.2.3790.1830");
    EXPECT_TRUE(info->getTranslationString(0, u"companyname", text)) << "names compare without case";
    EXPECT_FALSE(info->getProductNameString(0, text));
}

TEST(FileVersionInfoTest, AResourceWithoutFixedInformationOrTranslations)
{
    Block root{u"VS_VERSION_INFO", {}, false, {}};
    auto info = makeInfo(root);
    EXPECT_EQ(info->getFileMajorVersion(), 0);
    EXPECT_EQ(info->getBuildNumber(), 0);
    EXPECT_FALSE(info->compiledWithDebugInformation());
    std::uint32_t count = 5;
    EXPECT_EQ(info->getTranslationArray(count), nullptr);
    EXPECT_EQ(count, 0u);
    std::u16string text;
    EXPECT_FALSE(info->getCompanyNameString(0, text));
}

TEST(FileVersionInfoTest, FilesHereCarryNoVersionResource)
{
    const auto dir = std::filesystem::temp_directory_path() / "tovra-fileversion";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "wnaspi32.dll") << "MZ";
    Tovra::Platform::Machine machine;
    Tovra::Platform::Volume c;
    c.letter = 'C';
    c.directory = dir.string();
    machine.addVolume(c);
    Tovra::Platform::Machine::install(machine);

    EXPECT_EQ(FileVersionInfo::make(u"C:\\wnaspi32.dll"), nullptr);
    DWORD handle = 1;
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\wnaspi32.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(FileVersionInfo::make(u"C:\\missing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    Tovra::Platform::Machine::reset();
    std::filesystem::remove_all(dir);
}

} // namespace
