#include "Win32TestSupport.h"

#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"
#include "Win32/AsyncIoWin32Overlapped.h"
#include "Win32/Win32File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using Tovra::ExtLib::XFileIoError;
using Tovra::ExtLib::XFileOpenError;
using Tovra::Win32::ErrorWin32;
using Tovra::Win32::Win32File;

namespace {

constexpr std::uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;

DWORD codeOf(const std::shared_ptr<Tovra::Core::GenericError>& error)
{
    auto* win32 = dynamic_cast<const ErrorWin32*>(error.get());
    return win32 ? win32->getErrorCode() : 0;
}

template <class F>
DWORD thrownIoCode(F operation)
{
    try {
        operation();
    } catch (const XFileIoError& e) {
        return codeOf(e.getError());
    }
    return 0;
}

class Win32FileTest : public Win32Test::MachineFixture {
protected:
    std::shared_ptr<Win32File> openData(const std::string& text)
    {
        writeFile("data.bin", text);
        return std::make_shared<Win32File>(std::u16string(u"T:\\data.bin"), kReadWrite, 3, nullptr, OPEN_EXISTING,
                                           0, nullptr);
    }
};

TEST_F(Win32FileTest, ReadAndWriteMoveThePosition)
{
    auto file = openData("0123456789");
    char buffer[16] = {};
    EXPECT_EQ(file->read(4, buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->tell(), 4);
    EXPECT_EQ(file->write(3, "abc"), 3u);
    EXPECT_EQ(file->tell(), 7);
    EXPECT_EQ(file->read(16, buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end: 0 bytes, no error, the position stays.
    EXPECT_EQ(file->read(16, buffer), 0u);
    std::uint32_t got = 5;
    EXPECT_EQ(file->readNoThrow(16, buffer, got), nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file->tell(), 10);
    // Writing nothing touches nothing.
    EXPECT_EQ(file->write(0, nullptr), 0u);
    EXPECT_EQ(file->tell(), 10);
    EXPECT_EQ(file->getLength(), 10u);
    EXPECT_EQ(readFile("data.bin"), "0123abc789");
}

TEST_F(Win32FileTest, RefusedTransfersKeepThePosition)
{
    auto file = openData("0123456789");
    file->seek(2, 0);
    EXPECT_EQ(thrownIoCode([&] { file->read(4, nullptr); }), ERROR_BAD_ARGUMENTS);
    std::uint32_t got = 0;
    EXPECT_EQ(codeOf(file->readNoThrow(4, nullptr, got)), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(file->tell(), 2);

    writeFile("ro.bin", "xyz");
    Win32File readOnly(std::string("T:\\ro.bin"), GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(thrownIoCode([&] { readOnly.write(1, "q"); }), ERROR_ACCESS_DENIED);
    EXPECT_EQ(codeOf(readOnly.writeNoThrow(1, "q", got)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readOnly.tell(), 0);
    EXPECT_EQ(readFile("ro.bin"), "xyz");
}

TEST_F(Win32FileTest, SeekOrigins)
{
    auto file = openData("0123456789");
    EXPECT_EQ(file->seek(3, 0), 3);
    EXPECT_EQ(file->seek(0, 2), 10);
    EXPECT_EQ(file->seek(-4, 7), 6);   // any other origin: from the position
    EXPECT_EQ(file->seek(-2, 1), 4);
    EXPECT_EQ(thrownIoCode([&] { file->seek(-1, 0); }), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(file->tell(), 4);
    std::int64_t position = 0;
    EXPECT_EQ(codeOf(file->seekNoThrow(-11, 2, position)), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(codeOf(file->seekNoThrow(INT64_MAX, 1, position)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(file->tell(), 4);
    EXPECT_EQ(file->seekNoThrow(20, 0, position), nullptr);   // beyond the end is allowed
    EXPECT_EQ(position, 20);
}

TEST_F(Win32FileTest, SetEndOfFileCutsAndExtendsAtThePosition)
{
    auto file = openData("0123456789");
    file->seek(4, 0);
    file->setEndOfFile();
    EXPECT_EQ(file->tell(), 4);
    EXPECT_EQ(file->getLength(), 4u);
    file->seek(6, 0);
    file->setEndOfFile();
    EXPECT_EQ(readFile("data.bin"), std::string("0123\0\0", 6));
}

TEST_F(Win32FileTest, DeviceLengthIsNotAFileSize)
{
    Win32File disk(std::string("\\\\.\\PhysicalDrive0"), kReadWrite, 3, nullptr, OPEN_EXISTING,
                   FILE_FLAG_NO_BUFFERING, nullptr);
    EXPECT_EQ(thrownIoCode([&] { disk.getLength(); }), ERROR_INVALID_FUNCTION);
    std::int64_t position = 0;
    // Origin 2 needs the length, which throws even here.
    EXPECT_EQ(thrownIoCode([&] { disk.seekNoThrow(0, 2, position); }), ERROR_INVALID_FUNCTION);
    GET_LENGTH_INFORMATION length{};
    std::uint32_t returned = 0;
    EXPECT_EQ(disk.deviceIoControlNoThrow(IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), returned),
              nullptr);
    EXPECT_EQ(returned, sizeof(length));
    EXPECT_EQ(length.Length.QuadPart, 64 * 1024);
    EXPECT_FALSE(disk.deviceIsWriteProtected());
    // Sectors through the throwing forms (unbuffered: sector-aligned buffers).
    alignas(512) char sector[512];
    std::fill(std::begin(sector), std::end(sector), 'S');
    disk.seek(1024, 0);
    EXPECT_EQ(disk.write(512, sector), 512u);
    disk.seek(1024, 0);
    alignas(512) char back[512] = {};
    EXPECT_EQ(disk.read(512, back), 512u);
    EXPECT_EQ(std::string(back, 512), std::string(512, 'S'));
}

TEST_F(Win32FileTest, FileRejectsTheWritableTest)
{
    auto file = openData("x");
    EXPECT_TRUE(file->deviceIsWriteProtected());
    std::uint32_t returned = 7;
    EXPECT_EQ(codeOf(file->deviceIoControlNoThrow(IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, returned)),
              ERROR_INVALID_FUNCTION);
    EXPECT_EQ(returned, 0u);
}

TEST_F(Win32FileTest, AsyncTransfersFinishedAtOnce)
{
    auto file = openData("0123456789");
    file->seek(1, 0);
    char buffer[4] = {};
    auto io = file->asyncRead(5, 4, buffer);
    ASSERT_NE(dynamic_cast<Tovra::Utilities::AsyncIoComplete*>(io.get()), nullptr);
    EXPECT_TRUE(io->isComplete());
    std::uint64_t count = 0;
    EXPECT_EQ(io->getResult(&count), nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "5678");
    EXPECT_EQ(file->tell(), 1);
    io.reset();

    // End of file is not filtered here.
    auto past = file->asyncRead(10, 4, buffer);
    EXPECT_EQ(codeOf(past->getResult(&count)), ERROR_HANDLE_EOF);
    EXPECT_EQ(count, 0u);

    auto written = file->asyncWrite(10, 2, "AB");
    EXPECT_EQ(written->waitForResult(&count), nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(readFile("data.bin"), "0123456789AB");

    auto control = file->asyncDeviceIoControl(IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, buffer, 4);
    EXPECT_EQ(codeOf(control->getResult(nullptr)), ERROR_INVALID_FUNCTION);
}

TEST_F(Win32FileTest, PendingAsyncReadIsTheOverlappedRequest)
{
    auto file = openData("0123456789");
    char buffer[4] = {};
    Tovra::Platform::holdOverlappedIo(true);
    auto io = file->asyncRead(2, 4, buffer);
    Tovra::Platform::holdOverlappedIo(false);
    ASSERT_NE(dynamic_cast<Tovra::Win32::AsyncIoWin32Overlapped*>(io.get()), nullptr);
    EXPECT_FALSE(io->isComplete());
    EXPECT_EQ(Tovra::Platform::completeHeldIo(), 1u);
    std::uint64_t count = 0;
    EXPECT_EQ(io->waitForResult(&count), nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
}

TEST_F(Win32FileTest, OpenFailures)
{
    try {
        Win32File missing(std::u16string(u"T:\\missing.bin"), GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
        FAIL() << "opened a missing file";
    } catch (const XFileOpenError& e) {
        EXPECT_EQ(codeOf(e.getError()), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(e.getFileName(), u"T:\\missing.bin");
    }
    const UINT mode = GetErrorMode();
    EXPECT_EQ(Win32File::attemptOpen(std::string("\\\\.\\PhysicalDrive5"), GENERIC_READ, 3, nullptr, OPEN_EXISTING,
                                     0, nullptr),
              nullptr);
    EXPECT_EQ(GetErrorMode(), mode);
    auto opened =
        Win32File::attemptOpen(std::u16string(u"T:\\new.bin"), kReadWrite, 3, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getName(), u"T:\\new.bin");
    EXPECT_EQ(opened->write(2, "hi"), 2u);
    // The narrow name keeps 7-bit text; other bytes stand as U+FFFD.
    try {
        Win32File odd(std::string("T:\\\xE9.bin"), GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    } catch (const XFileOpenError& e) {
        EXPECT_EQ(e.getFileName(), u"T:\\\uFFFD.bin");
    }
}

// Over a read-only loop device attached to an image the test made.
TEST_F(Win32FileTest, ReadOnlyLoopDeviceIsWriteProtected)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    FILE* pipe = ::popen(("losetup -f --show -r '" + image_ + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        GTEST_SKIP() << "losetup cannot be run";
    char line[256] = {};
    const bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
    ::pclose(pipe);
    std::string loop = got ? line : "";
    while (!loop.empty() && (loop.back() == '\n' || loop.back() == '\r'))
        loop.pop_back();
    if (loop.empty())
        GTEST_SKIP() << "no loop device can be attached here";
    struct Detach {
        std::string device;
        ~Detach() { std::system(("losetup -d '" + device + "'").c_str()); }
    } detach{loop};

    Tovra::Platform::Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(3, loop));
    Tovra::Platform::Machine::install(machine);
    Win32File disk(std::string("\\\\.\\PhysicalDrive3"), kReadWrite, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(disk.deviceIsWriteProtected());
    char sector[512] = {};
    EXPECT_EQ(thrownIoCode([&] { disk.write(512, sector); }), ERROR_WRITE_PROTECT);
    EXPECT_EQ(disk.tell(), 0);
    EXPECT_EQ(disk.read(512, sector), 512u);
}

} // namespace
