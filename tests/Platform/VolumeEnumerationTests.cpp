#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/Machine.h"
#include "Platform/VolumeEnumeration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tovra::Platform::Machine;

namespace {

// Drive C:, a volume without a letter, and drive E:.
class VolumeEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Machine machine;
        const char* guids[] = {"{11111111-2222-3333-4444-555555555555}", "{66666666-7777-8888-9999-aaaaaaaaaaaa}",
                               "{bbbbbbbb-cccc-dddd-eeee-ffffffffffff}"};
        const char letters[] = {'C', 0, 'E'};
        for (int i = 0; i < 3; ++i) {
            Tovra::Platform::Volume volume;
            volume.letter = letters[i];
            volume.directory = "/nonexistent";
            volume.guid = *Tovra::Platform::guidFromText(guids[i]);
            ASSERT_TRUE(machine.addVolume(volume));
        }
        Machine::install(machine);
    }
    void TearDown() override { Machine::reset(); }
};

TEST_F(VolumeEnumerationTest, FindsEveryVolumeInOrder)
{
    const std::size_t handles = Tovra::Platform::openHandleCount();
    WCHAR name[64];
    std::vector<std::u16string> names;
    HANDLE search = FindFirstVolumeW(name, 64);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    names.push_back(name);
    // Too small a buffer keeps the search where it is.
    WCHAR small[10];
    EXPECT_FALSE(FindNextVolumeW(search, small, 10));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    while (FindNextVolumeW(search, name, 64))
        names.push_back(name);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\",
                                                  u"\\\\?\\Volume{66666666-7777-8888-9999-aaaaaaaaaaaa}\\",
                                                  u"\\\\?\\Volume{bbbbbbbb-cccc-dddd-eeee-ffffffffffff}\\"}));
    EXPECT_TRUE(FindVolumeClose(search));
    EXPECT_FALSE(FindVolumeClose(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Tovra::Platform::openHandleCount(), handles);

    EXPECT_EQ(FindFirstVolumeW(small, 10), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    Machine::install(Machine());
    EXPECT_EQ(FindFirstVolumeW(name, 64), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(Tovra::Platform::openHandleCount(), handles);
}

TEST_F(VolumeEnumerationTest, PathNamesOfAVolume)
{
    struct Case {
        const char16_t* volume;
        bool ok;
        DWORD error;
        std::u16string list;
    } cases[] = {
        {u"\\\\?\\Volume{bbbbbbbb-cccc-dddd-eeee-ffffffffffff}\\", true, 0, std::u16string(u"E:\\\0\0", 5)},
        {u"\\\\?\\Volume{66666666-7777-8888-9999-aaaaaaaaaaaa}\\", true, 0, std::u16string(u"\0", 1)},
        {u"\\\\?\\Volume{bbbbbbbb-cccc-dddd-eeee-ffffffffffff}", false, ERROR_INVALID_NAME, {}},
        {u"C:\\", false, ERROR_INVALID_NAME, {}},
        {u"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\", false, ERROR_FILE_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        WCHAR list[16];
        DWORD length = 77;
        EXPECT_EQ(GetVolumePathNamesForVolumeNameW(c.volume, list, 16, &length) != FALSE, c.ok);
        if (c.ok) {
            EXPECT_EQ(length, c.list.size());
            EXPECT_EQ(std::u16string(list, length), c.list);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    WCHAR small[3];
    DWORD length = 0;
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(u"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\", small,
                                                  3, &length));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 5u);
}

} // namespace
