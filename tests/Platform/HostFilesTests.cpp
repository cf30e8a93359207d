#include "HostFileTestSupport.h"

#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/HostFiles.h"
#include "Platform/Library.h"

#include <sys/stat.h>
#include <vector>

namespace {

using Tovra::Platform::Testing::HostFolderTest;

std::u16string fullPathOf(const std::u16string& name)
{
    WCHAR buffer[512];
    const DWORD length = GetFullPathNameW(name.c_str(), 512, buffer, nullptr);
    return length == 0 || length >= 512 ? std::u16string(u"<failed>") : std::u16string(buffer, length);
}

class HostFilesTest : public HostFolderTest {
protected:
    HANDLE open(const char16_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0)
    {
        return CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
    }
};

TEST_F(HostFilesTest, FullPathNamesAreResolvedAsWindowsDoes)
{
    struct Case {
        const char16_t* name;
        const char16_t* full;
    } cases[] = {
        {u"T:\\a\\b\\..\\c", u"T:\\a\\c"},
        {u"t:/a/./b/", u"T:\\a\\b\\"},
        {u"T:\\..\\..\\x", u"T:\\x"},
        {u"T:\\", u"T:\\"},
        {u"D:", u"D:\\"},
        {u"D:rel", u"D:\\rel"},
        {u"\\\\server\\share\\dir\\..\\f", u"\\\\server\\share\\f"},
        {u"\\\\?\\T:\\a\\..\\b", u"\\\\?\\T:\\a\\..\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fullPathOf(c.name), c.full) << std::string(c.name, c.name + std::u16string(c.name).size());

    // Too small a buffer: the size needed with the terminator, nothing written.
    WCHAR small[4] = {u'x', 0, 0, 0};
    EXPECT_EQ(GetFullPathNameW(u"T:\\abcdef", 4, small, nullptr), 10u);
    EXPECT_EQ(small[0], u'x');
    WCHAR buffer[64];
    LPWSTR part = nullptr;
    ASSERT_EQ(GetFullPathNameW(u"T:\\dir\\file.txt", 64, buffer, &part), 15u);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"file.txt");
}

TEST_F(HostFilesTest, CurrentDirectoryIsADrivePathOfTheMachine)
{
    ASSERT_EQ(::mkdir((dir_ + "/work dir").c_str(), 0777), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir((dir_ + "/work dir").c_str()), 0);
    char current[780];
    const DWORD length = GetCurrentDirectoryA(sizeof current, current);
    const std::u16string relative = fullPathOf(u"x.txt");
    const std::u16string driveRelative = fullPathOf(u"T:y");
    const DWORD needed = GetCurrentDirectoryA(3, current);
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(std::string(current, length), "T:\\work dir");
    EXPECT_EQ(relative, u"T:\\work dir\\x.txt");
    EXPECT_EQ(driveRelative, u"T:\\work dir\\y");
    EXPECT_EQ(needed, length + 1);
}

TEST_F(HostFilesTest, AttributesComeFromTheModeAndTheKeptAttribute)
{
    writeFile("plain.txt", "x");
    EXPECT_EQ(GetFileAttributesW(u"T:\\plain.txt"), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0777), 0);
    EXPECT_EQ(GetFileAttributesW(u"T:\\sub"), FILE_ATTRIBUTE_DIRECTORY);

    ASSERT_TRUE(SetFileAttributesW(u"T:\\plain.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                          FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(u"T:\\plain.txt"),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // A read-only file cannot be deleted; clearing the bit lets it go.
    EXPECT_FALSE(DeleteFileW(u"T:\\plain.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesW(u"T:\\plain.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"T:\\plain.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(u"T:\\plain.txt"));

    EXPECT_EQ(GetFileAttributesW(u"T:\\missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"T:\\nodir\\missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"Q:\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    ASSERT_EQ(::symlink("sub", (dir_ + "/link").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(u"T:\\link"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(HostFilesTest, DirectoriesAreCreatedAndRemovedOnlyWhenEmpty)
{
    EXPECT_TRUE(CreateDirectoryW(u"T:\\d", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"T:\\d", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(u"T:\\no\\d", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    writeFile("d/f", "x");
    EXPECT_FALSE(RemoveDirectoryW(u"T:\\d"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(DeleteFileW(u"T:\\d"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RemoveDirectoryW(u"T:\\d\\f"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(u"T:\\d\\f"));
    EXPECT_TRUE(RemoveDirectoryW(u"T:\\d"));
    EXPECT_FALSE(exists("d"));
}

TEST_F(HostFilesTest, MoveNeverReplacesAndHardLinksShareTheFile)
{
    writeFile("a", "first");
    writeFile("b", "second");
    EXPECT_FALSE(MoveFileW(u"T:\\a", u"T:\\b"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readFile("b"), "second");
    EXPECT_TRUE(MoveFileW(u"T:\\a", u"T:\\c \u00e9"));
    EXPECT_EQ(readFile("c \xc3\xa9"), "first");
    EXPECT_FALSE(MoveFileW(u"T:\\a", u"T:\\d"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateHardLinkW(u"T:\\link", u"T:\\b", nullptr));
    EXPECT_FALSE(CreateHardLinkW(u"T:\\link", u"T:\\b", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE one = open(u"T:\\b", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE two = open(u"T:\\link", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    ASSERT_TRUE(GetFileInformationByHandle(one, &a));
    ASSERT_TRUE(GetFileInformationByHandle(two, &b));
    EXPECT_EQ(a.nNumberOfLinks, 2u);
    EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
    EXPECT_EQ(a.nFileIndexHigh, b.nFileIndexHigh);
    EXPECT_EQ(a.nFileSizeLow, 6u);
    CloseHandle(one);
    CloseHandle(two);

    // Looked up at run time, as the program does.
    HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(GetProcAddress(kernel, "CreateHardLinkW"), nullptr);
}

TEST_F(HostFilesTest, TimesAreSetExceptTheCreationTime)
{
    writeFile("t", "x");
    HANDLE file = open(u"T:\\t", FILE_WRITE_ATTRIBUTES, 7, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME written = Tovra::Platform::fileTimeFromUnix(1'000'000'000, 500);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    EXPECT_FALSE(SetFileTime(file, &written, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(file, &info));
    EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(info.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    CloseHandle(file);
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);

    // A directory opens for its metadata with backup semantics only.
    ASSERT_EQ(::mkdir((dir_ + "/dir").c_str(), 0777), 0);
    EXPECT_EQ(open(u"T:\\dir", FILE_WRITE_ATTRIBUTES, 7, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE dir = open(u"T:\\dir", FILE_WRITE_ATTRIBUTES, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(dir, nullptr, &written, nullptr));
    // Its entries are flushed only through a handle opened for writing.
    EXPECT_FALSE(FlushFileBuffers(dir));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(dir);
    dir = open(u"T:\\dir", GENERIC_WRITE, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(dir));
    CloseHandle(dir);
}

TEST_F(HostFilesTest, ShareModesKeepConflictingOpensOut)
{
    writeFile("s", "0123456789");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ | GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},   // the second denies writing
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {GENERIC_READ | GENERIC_WRITE, 0, FILE_READ_ATTRIBUTES, 0, true},          // no data access
    };
    for (const auto& c : cases) {
        HANDLE first = open(u"T:\\s", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open(u"T:\\s", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed) << c.firstAccess << " " << c.secondAccess;
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        CloseHandle(first);
    }
    // A refused CREATE_ALWAYS leaves the file as it was; after the close it goes through.
    HANDLE holder = open(u"T:\\s", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_EQ(open(u"T:\\s", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(readFile("s"), "0123456789");
    CloseHandle(holder);
    HANDLE writer = open(u"T:\\s", GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
    EXPECT_EQ(readFile("s"), "");
}

TEST_F(HostFilesTest, AlternateStreamsAndFileSecurityAreAbsent)
{
    writeFile("f", "x");
    EXPECT_EQ(open(u"T:\\f:s1", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(exists("f:s1"));
    EXPECT_EQ(GetFileAttributesW(u"T:\\f:s1"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    DWORD needed = 99;
    EXPECT_FALSE(GetFileSecurityW(u"T:\\f", 0xF000000F, nullptr, 0, &needed));
    EXPECT_EQ(needed, 0u);
    EXPECT_FALSE(SetFileSecurityW(u"T:\\f", 0xF000000F, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(HostFilesTest, BinaryTypesOfWindowsImagesOnly)
{
    std::string dos(64, '\0');
    dos[0] = 'M';
    dos[1] = 'Z';
    std::string pe = dos;
    pe[60] = 64;
    pe += std::string("PE\0\0\x64\x86", 6);
    writeFile("dos.exe", dos);
    writeFile("pe.exe", pe);
    writeFile("text.exe", "#!/bin/sh\necho this is no Windows image, but long enough to be read\n");
    DWORD type = 99;
    EXPECT_TRUE(GetBinaryTypeW(u"T:\\dos.exe", &type));
    EXPECT_EQ(type, SCS_DOS_BINARY);
    EXPECT_TRUE(GetBinaryTypeW(u"T:\\pe.exe", &type));
    EXPECT_EQ(type, SCS_64BIT_BINARY);
    EXPECT_FALSE(GetBinaryTypeW(u"T:\\text.exe", &type));
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_FALSE(GetBinaryTypeW(u"T:\\missing.exe", &type));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
