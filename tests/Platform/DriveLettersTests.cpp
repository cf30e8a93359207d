// Drive letters given and taken in this process's machine.
#include "Platform/DriveLetters.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

namespace {

using Tovra::Platform::Machine;

// Every test starts from a machine with two volumes: one has a folder and no letter, the other has
// letter E and a device but no folder. Those two decide which error a request meets.
class DriveLettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Machine machine;
        Tovra::Platform::Volume data;
        data.directory = "/tmp";
        data.guid.Data1 = 1;
        ASSERT_TRUE(machine.addVolume(data));
        Tovra::Platform::Volume bare;
        bare.letter = 'E';
        bare.device = "/dev/null";
        bare.guid.Data1 = 2;
        ASSERT_TRUE(machine.addVolume(bare));
        Machine::install(machine);
    }
    // The installed machine outlives the test body, so it has to be reset here or the next test
    // would start with these volumes.
    void TearDown() override { Machine::reset(); }

    static DWORD set(const char16_t* point, const char16_t* name)
    {
        // The last error is read only after a failure, so a stale value from an earlier call can't
        // turn a success into an error.
        return SetVolumeMountPointW(reinterpret_cast<LPCWSTR>(point), reinterpret_cast<LPCWSTR>(name))
                   ? ERROR_SUCCESS
                   : GetLastError();
    }
    static DWORD remove(const char16_t* point)
    {
        return DeleteVolumeMountPointW(reinterpret_cast<LPCWSTR>(point)) ? ERROR_SUCCESS : GetLastError();
    }
};

// Data1 is the first group in eight hex digits, so Data1 = 1 gives 00000001. The closing backslash
// belongs to the name: the second case drops it and gets ERROR_INVALID_NAME.
constexpr const char16_t* kData = u"\\\\?\\Volume{00000001-0000-0000-0000-000000000000}\\";
constexpr const char16_t* kBare = u"\\\\?\\Volume{00000002-0000-0000-0000-000000000000}\\";

TEST_F(DriveLettersTest, ALetterGoesToAVolumeWithAFolderAndIsTakenAgain)
{
    const struct {
        const char16_t* point;
        const char16_t* name;
        DWORD result;
    } cases[] = {
        {u"G:", kData, ERROR_INVALID_NAME},
        {u"G:\\", u"\\\\?\\Volume{00000001-0000-0000-0000-000000000000}", ERROR_INVALID_NAME},
        {u"G:\\", u"\\\\?\\Volume{00000009-0000-0000-0000-000000000000}\\", ERROR_FILE_NOT_FOUND},
        {u"E:\\", kData, ERROR_DIR_NOT_EMPTY},
        {u"G:\\Mount\\", kData, ERROR_NOT_SUPPORTED},
        {u"H:\\", kBare, ERROR_NOT_SUPPORTED},
        {u"g:\\", kData, ERROR_SUCCESS},
    };
    // The cases share one machine and their order counts: G: must still be free when the last row
    // asks for it.
    for (const auto& c : cases) {
        EXPECT_EQ(set(c.point, c.name), c.result) << static_cast<char>(c.point[0]);
    }
    // The request said g:, the lookup says G, so the letter is kept in upper case. The assertion
    // stops the test before a null volume is dereferenced.
    ASSERT_NE(Machine::current()->volumeForLetter('G'), nullptr);
    EXPECT_EQ(Machine::current()->volumeForLetter('G')->guid.Data1, 1u);
    EXPECT_EQ(Machine::current()->volumeForLetter('H'), nullptr);

    EXPECT_EQ(remove(u"K:\\"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(remove(u"G:"), ERROR_INVALID_NAME);
    EXPECT_EQ(remove(u"G:\\"), ERROR_SUCCESS);
    EXPECT_EQ(Machine::current()->volumeForLetter('G'), nullptr);
    EXPECT_EQ(remove(u"E:\\"), ERROR_SUCCESS) << "a letter of the description comes off in this process";
    EXPECT_EQ(Machine::current()->volumeForLetter('E'), nullptr);

    EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, reinterpret_cast<LPCWSTR>(u"G:"),
                                  reinterpret_cast<LPCWSTR>(u"\\Device\\HarddiskVolume1")));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

} // namespace
