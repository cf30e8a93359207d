/*
 * Runs the Windows-style file, disk, event and pipe calls against Linux files, FIFOs and threads.
 * FileApiTest makes a temporary folder with a disk image and installs a machine that maps names
 * onto them, so a test can write through a handle and check the bytes in the host file, or the
 * other way round. QueuedTransferTest builds on it and pauses the device threads to fix what is
 * still pending when a check runs. The installed machine, the hold and pause switches and the
 * injected faults belong to no handle, so whatever a test sets must be undone before the next one.
 */
#include "Platform/DiskIo.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/File.h"
#include "Platform/HostFiles.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Tovra::Platform::Machine;

namespace {

// A machine with drive T: on a temporary folder (in root()) and
// \\.\PhysicalDrive0 on a 1 MiB disk image file.
class FileApiTest : public ::testing::Test {
protected:
    // Virtual so that a derived fixture can move the folder to another file system. The base SetUp
    // reads it once; afterwards dir_ holds the path in use.
    virtual std::string root() const { return "/tmp"; }
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs this writable string, and
        // dir_ can be set only after the call.
        std::string pattern = root() + "/tovra-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        image_ = dir_ + "/disk.img";
        {
            // The inner scope closes the stream, so all 1 << 20 = 1048576 zero bytes are in the
            // file before the machine is given its path.
            std::ofstream out(image_, std::ios::binary);
            std::vector<char> zeros(1 << 20, 0);
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        Machine machine;
        Tovra::Platform::Volume volume;
        volume.letter = 'T';
        volume.directory = dir_;
        volume.guid.Data1 = 0x1234;
        ASSERT_TRUE(machine.addVolume(volume));
        ASSERT_TRUE(machine.addPhysicalDrive(0, image_));
        Machine::install(machine);
    }
    void TearDown() override
    {
        // The machine goes first, so that none stays installed whose folder and image are already
        // deleted. This also runs after a skipped SetUp, when dir_ is empty and the command finds
        // nothing to remove.
        Machine::reset();
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // With the default flags the handle is synchronous and has a file pointer; pass
    // FILE_FLAG_OVERLAPPED for calls that take an OVERLAPPED.
    HANDLE open(const char* name, DWORD access, DWORD disposition, DWORD flags = 0)
    {
        return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags, nullptr);
    }
    // Disk 1 of a new machine is the host path: it opens for writing, but
    // writes and the writable test fail with ERROR_WRITE_PROTECT; it reads.
    void expectWriteProtectedDisk(const std::string& hostPath)
    {
        // This machine describes drive 1 alone, so after the call a test can no longer count on T:
        // or drive 0 from the fixture.
        Machine machine;
        ASSERT_TRUE(machine.addPhysicalDrive(1, hostPath));
        Machine::install(machine);
        HANDLE h = open("\\\\.\\PhysicalDrive1", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        // One OVERLAPPED serves all the calls in turn. That works because the handle lacks
        // FILE_FLAG_NO_BUFFERING: its requests finish inside the call, and n is final when the
        // call returns.
        OVERLAPPED ov{};
        DWORD n = 0;
        EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &n, &ov));
        EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
        char sector[512] = {};
        EXPECT_FALSE(WriteFile(h, sector, sizeof(sector), &n, &ov));
        EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
        EXPECT_TRUE(ReadFile(h, sector, sizeof(sector), &n, &ov));
        EXPECT_EQ(n, 512u);
        GET_LENGTH_INFORMATION length{};
        EXPECT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &n, &ov));
        // Holds only for a disk of 1 MiB. Both callers pass the fixture's image, directly or
        // behind a loop device; a path of another size would fail here.
        EXPECT_EQ(length.Length.QuadPart, 1 << 20);
        CloseHandle(h);
    }
    // The unnamed stream is closed at the end of the statement, so the text is in the file on
    // return. A file of that name is replaced, not appended to.
    void writeFile(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }

    // Host path of the temporary folder; TearDown deletes it with everything inside.
    std::string dir_;
    // Lies inside dir_ and goes away with it. Tests open this path directly to see what reached
    // the disk behind a handle's back.
    std::string image_;
};

TEST_F(FileApiTest, CreateFileDispositionsAndErrors)
{
    writeFile("old.bin", "0123456789");
    // The rows share one folder and run in order. The error is checked for successful opens too:
    // OPEN_ALWAYS on old.bin gives a valid handle and still reports ERROR_ALREADY_EXISTS, while on
    // new.bin it reports ERROR_SUCCESS.
    struct Case {
        const char* name;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD error;
    } cases[] = {
        {"T:\\old.bin", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS},
        {"T:\\old.bin", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS},
        {"T:\\old.bin", GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"T:\\new.bin", GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS},
        {"T:\\missing.bin", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"T:\\nodir\\x.bin", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
        {"T:\\", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
        {"T:\\old.bin", GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER},
        {"T:\\old.bin", GENERIC_READ, 9, false, ERROR_INVALID_PARAMETER},
        {"Q:\\x.bin", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {"\\\\.\\PhysicalDrive7", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PhysicalDrive0", GENERIC_READ, CREATE_ALWAYS, false, ERROR_INVALID_PARAMETER},
        {"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " disposition " + std::to_string(c.disposition));
        // No row expects 12345, so an open that leaves the last error untouched fails the check,
        // even where the open itself succeeds.
        SetLastError(12345);
        HANDLE h = open(c.name, c.access, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
    }
    // CREATE_ALWAYS empties an existing file and says so.
    HANDLE h = open("T:\\old.bin", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // old.bin was written with ten bytes, so a size of 0 tells emptying apart from merely opening.
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
}

TEST_F(FileApiTest, CloseHandleTwiceFails)
{
    HANDLE h = open("T:\\a.bin", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    // GetCurrentProcess gives a pseudo handle that owns nothing, so closing it succeeds and has no
    // effect.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
}

TEST_F(FileApiTest, SynchronousTransfersMoveTheFilePointer)
{
    writeFile("s.bin", "abcdef");
    HANDLE h = open("T:\\s.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    // Starts at a count no read here can give, so a call that failed to store its count would
    // show.
    DWORD n = 99;
    ASSERT_TRUE(ReadFile(h, buffer, 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // The pointer stands at 4 of 6 bytes, so a request for 8 gets the remaining 2 and still
    // succeeds.
    ASSERT_TRUE(ReadFile(h, buffer, 8, &n, nullptr));
    EXPECT_EQ(n, 2u);
    // At the end a synchronous read succeeds with nothing.
    ASSERT_TRUE(ReadFile(h, buffer, 8, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // The reads left the pointer at 6, the end of the file, so the two bytes are appended: 6 + 2 =
    // 8.
    ASSERT_TRUE(WriteFile(h, "XY", 2, &n, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), 8u);
    CloseHandle(h);
}

TEST_F(FileApiTest, OverlappedTransfersAtTheirOffset)
{
    writeFile("o.bin", "0123456789");
    HANDLE h = open("T:\\o.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Manual reset keeps the event set after the wait below; an auto-reset event would be cleared
    // by that wait.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    // The file has 10 bytes, so a request for 8 at offset 6 gets bytes 6 to 9, which makes 4.
    ov.Offset = 6;
    ov.hEvent = event;
    char buffer[8] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buffer, 8, &n, &ov));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    DWORD got = 0;
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &got, FALSE));
    EXPECT_EQ(got, 4u);

    // Past the end: ERROR_HANDLE_EOF at once and in the result.
    ov.Offset = 10;
    // Offset 10 is exactly the file size. An overlapped read fails there, whereas a synchronous
    // read at the end returns TRUE with a count of 0; a caller's loop has to end differently for
    // each kind.
    EXPECT_FALSE(ReadFile(h, buffer, 8, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_EQ(got, 0u);

    // An overlapped handle needs an OVERLAPPED.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The write starts two bytes past the end, and the size becomes 12 + 2 = 14: the offset in the
    // OVERLAPPED decides the place, not the old end.
    ov.Offset = 12;
    ASSERT_TRUE(WriteFile(h, "ab", 2, &n, &ov));
    EXPECT_EQ(GetFileSize(h, nullptr), 14u);
    CloseHandle(event);
    CloseHandle(h);
}

TEST_F(FileApiTest, AccessIsChecked)
{
    writeFile("r.bin", "data");
    HANDLE h = open("T:\\r.bin", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    // An access mask of 0 still opens the file, but grants neither reading nor writing.
    h = open("T:\\r.bin", 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char c;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    // The same read now reports the handle and not the access: a closed handle is found out before
    // its rights are looked at.
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, FilePointerSizeAndEndOfFile)
{
    writeFile("p.bin", "0123456789");
    HANDLE h = open("T:\\p.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILE_END counts from the size and FILE_CURRENT from the pointer: 10 - 2 = 8, then 8 - 1 = 7.
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 7u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The high half: 4 GiB + 4, then back to 4 for the cut.
    LONG high = 1;
    // The high half goes in and comes out through the pointer: (1 << 32) + 4 is passed as 1 and 4,
    // and the return value carries only the low half.
    EXPECT_EQ(SetFilePointer(h, 4, &high, FILE_BEGIN), 4u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER to{};
    to.QuadPart = 4;
    LARGE_INTEGER now{};
    // SetEndOfFile cuts at the pointer, so without this move it would stretch the file to 4 GiB +
    // 4 instead of shortening it to 4 bytes.
    ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, 4);
    ASSERT_TRUE(SetEndOfFile(h));
    // A start value other than 0 shows that the high half is written even when it is zero.
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 4u);
    EXPECT_EQ(sizeHigh, 0u);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 4);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
}

TEST_F(FileApiTest, DiskImageDeviceControls)
{
    HANDLE h = open("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY_EX geometry{};
    DWORD n = 0;
    OVERLAPPED ov{};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof(geometry), &n, &ov));
    // The count covers the 24 bytes of DISK_GEOMETRY and the 8 of DiskSize. It is not
    // sizeof(geometry), which also includes the trailing data member and padding.
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(geometry.DiskSize.QuadPart, 1 << 20);
    EXPECT_EQ(geometry.Geometry.BytesPerSector, 512u);
    EXPECT_EQ(geometry.Geometry.MediaType, FixedMedia);
    GET_LENGTH_INFORMATION length{};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &n, &ov));
    EXPECT_EQ(length.Length.QuadPart, 1 << 20);
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &n, &ov));
    // Too small a buffer, an unknown control, the size of a device.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, 4, &n, &ov));
    // The length is a 64-bit value, so 4 bytes can't hold it, although the variable behind the
    // pointer is large enough: the size argument decides.
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(DeviceIoControl(h, 0x12345678, nullptr, 0, nullptr, 0, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    DWORD got = 0;
    // The refused control also leaves its failure in the OVERLAPPED, so asking for the result
    // repeats the error and doesn't wait, even with TRUE.
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // Sectors go to the image at their offset.
    ov.Offset = 512;
    // Six bytes are accepted because this handle was opened without FILE_FLAG_NO_BUFFERING; with
    // that flag, a size off the sector is refused.
    ASSERT_TRUE(WriteFile(h, "sector", 6, &n, &ov));
    CloseHandle(h);
    std::ifstream in(image_, std::ios::binary);
    in.seekg(512);
    std::string text(6, '\0');
    in.read(text.data(), 6);
    EXPECT_EQ(text, "sector");

    // A file is no disk.
    writeFile("f.bin", "x");
    h = open("T:\\f.bin", GENERIC_READ, OPEN_EXISTING);
    // The file was opened without FILE_FLAG_OVERLAPPED, hence the null OVERLAPPED. The valid
    // buffer and size leave the kind of handle as the reason for the failure.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(h);
}

TEST_F(FileApiTest, HeldRequestsStayPendingUntilRunOrCancelled)
{
    writeFile("h.bin", "0123456789");
    HANDLE h = open("T:\\h.bin", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Created already set, so the timeout seen further down can only come from ReadFile having
    // cleared it.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    char first[4] = {}, second[4] = {};
    OVERLAPPED a{}, b{};
    a.hEvent = event;
    // The second request has no event, so its end can be seen only through GetOverlappedResult. At
    // offset 4 it is to read 4567.
    b.Offset = 4;
    DWORD n = 0;
    // Holding applies to requests started while it is on. Switching it off again doesn't run those
    // already held, which is why heldIoCount still gives 2 afterwards.
    Tovra::Platform::holdOverlappedIo(true);
    EXPECT_FALSE(ReadFile(h, first, 4, &n, &a));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(ReadFile(h, second, 4, &n, &b));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    Tovra::Platform::holdOverlappedIo(false);
    // Starting a request resets its event.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    DWORD got = 0;
    EXPECT_FALSE(GetOverlappedResult(h, &a, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_FALSE(HasOverlappedIoCompleted(&a));
    EXPECT_EQ(Tovra::Platform::heldIoCount(), 2u);

    // Cancelling marks both requests of this thread; another thread runs them.
    ASSERT_TRUE(CancelIo(h));
    // Unlike a request queued for the device threads, a held one is only marked by the cancel. It
    // ends when completeHeldIo gets to it.
    EXPECT_EQ(Tovra::Platform::cancelledHeldIoCount(), 2u);
    std::thread device([] { Tovra::Platform::completeHeldIo(); });
    // Waits with TRUE while the other thread completes the requests, so this covers the blocking
    // path as well as the error code.
    EXPECT_FALSE(GetOverlappedResult(h, &a, &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // After the join both requests have ended, so the second OVERLAPPED and its buffer may be used
    // for a new read.
    device.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A cancelled read must not touch the caller's buffer, so it still has its initial zeros.
    EXPECT_EQ(std::string(first, 4), std::string(4, '\0'));

    // Run without a cancel: the data arrives.
    Tovra::Platform::holdOverlappedIo(true);
    EXPECT_FALSE(ReadFile(h, second, 4, &n, &b));
    Tovra::Platform::holdOverlappedIo(false);
    // Gives the number of requests it ran: one, since the two cancelled ones had already left the
    // list.
    EXPECT_EQ(Tovra::Platform::completeHeldIo(), 1u);
    ASSERT_TRUE(GetOverlappedResult(h, &b, &got, FALSE));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(second, 4), "4567");
    CloseHandle(event);
    CloseHandle(h);
    EXPECT_FALSE(CancelIo(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A read-only loop device over an image the test made: writes and the
// writable test fail with ERROR_WRITE_PROTECT.
TEST_F(FileApiTest, ReadOnlyLoopDeviceIsWriteProtected)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    // With --show, losetup prints the path of the device it picked; that line is the only way to
    // learn which free device was taken.
    const std::string command = "losetup -f --show -r '" + image_ + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        GTEST_SKIP() << "losetup cannot be run";
    char line[256] = {};
    const bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
    ::pclose(pipe);
    std::string loop = got ? std::string(line) : std::string();
    // fgets keeps the line end, and with it the text would not name an existing device.
    while (!loop.empty() && (loop.back() == '\n' || loop.back() == '\r'))
        loop.pop_back();
    if (loop.empty())
        GTEST_SKIP() << "no loop device can be attached here";
    // A local object, so the device is detached when the test body ends, by an early return too,
    // and that comes before TearDown deletes the image behind it.
    struct Detach {
        std::string device;
        ~Detach() { std::system(("losetup -d '" + device + "'").c_str()); }
    } detach{loop};

    expectWriteProtectedDisk(loop);
}

// A disk image file that may be read but not written (immutable, so that
// root cannot write it either) opens for writing as a write-protected disk.
TEST_F(FileApiTest, UnwritableImageFileIsAWriteProtectedDisk)
{
    // A nonzero status covers both a user without the right and a file system without this
    // attribute; either way the test is skipped.
    if (std::system(("chattr +i '" + image_ + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the image file cannot be made immutable here";
    // An immutable file can't be deleted, not even by root. The destructor runs at the end of the
    // test body, ahead of TearDown, whose rm would otherwise fail.
    struct Release {
        std::string path;
        ~Release() { std::system(("chattr -i '" + path + "'").c_str()); }
    } release{image_};

    expectWriteProtectedDisk(image_);
}

TEST(EventApiTest, SignalResetAndWaits)
{
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // This one starts set, the manual one clear, so the first waits below test the initial states.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual, 5), WAIT_TIMEOUT);
    // The auto-reset event is taken by one wait.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // A manual-reset event stays set through any number of waits, so even the unbounded wait
    // returns at once.
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
    HANDLE both[] = {automatic, manual};
    // The result is the index of the event that ended the wait: the automatic one at 0 is clear,
    // the manual one at 1 is set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(automatic);
    // A wait for all gives WAIT_OBJECT_0 and no index. It also takes the automatic event, while
    // the manual one stays set and has to be reset by hand below.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    // A count of zero is refused before any waiting, although the array is valid.
    EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Another thread's SetEvent ends an unbounded wait.
    std::thread setter([&] { SetEvent(manual); });
    // The manual event was reset above, so only the thread's signal can end this wait. It makes no
    // difference whether the signal comes before or after the wait begins.
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
    setter.join();

    CloseHandle(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(manual));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(automatic);
}

// Waits on other threads: each signal of an auto-reset event releases one
// waiter, a wait for all takes its events only together, and a wait that
// timed out takes nothing set later.
TEST(EventApiTest, WaitersOnOtherThreadsAreReleasedByWhatTheyWaitFor)
{
    HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(manual, nullptr);
    constexpr int kWaiters = 4;
    std::atomic<int> released = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // starts.
        waiters.emplace_back([&, i] {
            // Half wait without end, half with a bound they do not reach.
            EXPECT_EQ(WaitForSingleObject(automatic, i % 2 == 0 ? INFINITE : 600000), WAIT_OBJECT_0);
            ++released;
        });
    }
    for (int i = 1; i <= kWaiters; ++i) {
        ASSERT_TRUE(SetEvent(automatic));
        // Each signal must be taken before the next is sent: setting an auto-reset event that is
        // still set adds nothing, so two signals would count as one and a waiter would be left
        // behind. The manual event is clear throughout this phase, and waiting on it serves as a
        // pause of 1 ms.
        while (released < i && WaitForSingleObject(manual, 1) == WAIT_TIMEOUT) {
        }
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, kWaiters);
    // One signal each: none was left over.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    HANDLE both[] = {automatic, manual};
    // Becomes true just before the last missing event is set. A wait that returned with only one
    // of the two would find it false.
    std::atomic<bool> allSet = false;
    std::thread all([&] {
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
        EXPECT_TRUE(allSet);
    });
    ASSERT_TRUE(SetEvent(automatic));
    // Not both: the auto-reset event stays set for another wait.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    // The wait above took the signal, so the automatic event has to be set again before the manual
    // one can complete the pair.
    ASSERT_TRUE(SetEvent(automatic));
    allSet = true;
    ASSERT_TRUE(SetEvent(manual));
    all.join();
    // The wait for all has consumed the automatic event, but the manual one keeps its state.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);

    // This wait ends with nothing. If it stayed registered, it would swallow the signal sent next
    // and the following wait would time out.
    EXPECT_EQ(WaitForSingleObject(automatic, 20), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    CloseHandle(automatic);
    CloseHandle(manual);
}

TEST(EventApiTest, NamedEventsAreShared)
{
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "TovraTestEvent");
    // Success must also be stored in the last error, since that value is all that tells a newly
    // made event from an existing one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "TovraTestEvent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Set through one handle and seen through the other: the handles differ but stand for a single
    // event.
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

} // namespace

// \\.\pipe\<name> is the FIFO <name> of the machine's pipe folder: the open
// waits for the other end, a read gives what has arrived and then
// ERROR_BROKEN_PIPE, a write to a pipe nobody reads ERROR_NO_DATA.
TEST_F(FileApiTest, NamedPipesAreTheFifosOfTheirFolder)
{
    // The folder in the description is relative and is joined to the one passed as the third
    // argument, so the single dot gives dir_ followed by /. as the pipe folder.
    const Machine described = Machine::parse("pipes .\n", "inline", dir_);
    EXPECT_EQ(described.namedPipes(), dir_ + "/.");
    Machine machine;
    // The new machine has a pipe folder but no volume, so T: names don't resolve in this test.
    machine.setNamedPipes(dir_);
    Machine::install(machine);
    ASSERT_EQ(::mkfifo((dir_ + "/one").c_str(), 0600), 0);
    writeFile("plain", "not a pipe");

    // Names that give no pipe: one that doesn't exist, an ordinary file, the parent folder, a name
    // with a separator and an empty one. They all report the same error.
    for (const char* missing : {"\\\\.\\pipe\\none", "\\\\.\\pipe\\plain", "\\\\.\\pipe\\..", "\\\\.\\pipe\\a\\one",
                                "\\\\.\\pipe\\"}) {
        EXPECT_EQ(open(missing, GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE) << missing;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << missing;
    }
    EXPECT_EQ(open("\\\\.\\pipe\\one", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "a FIFO carries one direction";

    // Larger than the 70000-byte read buffer and than the 64 KiB a Linux pipe holds by default, so
    // the data can't pass in one read and the write has to wait for the reader.
    const std::string sent(200000, 'p');
    // Opening either end waits for the other, so the two opens must be on different threads. The
    // upper-case PIPE also shows that the prefix is matched without regard to case.
    std::thread writer([&] {
        HANDLE out = open("\\\\.\\PIPE\\one", GENERIC_WRITE, OPEN_EXISTING);
        ASSERT_NE(out, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD n = 0;
        EXPECT_TRUE(WriteFile(out, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr));
        EXPECT_EQ(n, sent.size());
        CloseHandle(out);
    });
    HANDLE in = open("\\\\.\\pipe\\one", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(in, INVALID_HANDLE_VALUE) << GetLastError();
    std::string got;
    char chunk[70000];
    DWORD n = 0;
    // Each successful read brings at least one byte. The loop ends by a failure once the writer
    // has closed and everything it sent has been read.
    while (ReadFile(in, chunk, sizeof chunk, &n, nullptr)) {
        EXPECT_GT(n, 0u);
        got.append(chunk, n);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(n, 0u);
    writer.join();
    EXPECT_EQ(got, sent);
    CloseHandle(in);

    // The reader goes away after the first bytes.
    std::thread reader([&] {
        HANDLE r = open("\\\\.\\pipe\\one", GENERIC_READ, OPEN_EXISTING);
        ASSERT_NE(r, INVALID_HANDLE_VALUE);
        char first[16];
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(r, first, sizeof first, &got, nullptr));
        CloseHandle(r);
    });
    HANDLE out = open("\\\\.\\pipe\\one", GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    BOOL written = TRUE;
    // The reader takes at most 16 bytes and closes, so a write fails soon. The bound of 100 keeps
    // the test from running on if none ever did.
    for (int i = 0; i < 100 && written; ++i)
        written = WriteFile(out, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr);
    reader.join();
    EXPECT_FALSE(written);
    // The last error belongs to the thread, so the calls of the reader thread can't have replaced
    // the one left by the failed write.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    CloseHandle(out);
}

namespace {

// Sector-aligned memory for unbuffered transfers.
struct AlignedBuffer {
    // aligned_alloc wants a size that is a multiple of the alignment, so pass multiples of 4096.
    // The first initialiser reads the parameter size and not the member of that name, which is set
    // after it.
    explicit AlignedBuffer(std::size_t size, char fill = 0)
        : bytes(static_cast<char*>(std::aligned_alloc(4096, size))), size(size)
    {
        std::memset(bytes, fill, size);
    }
    ~AlignedBuffer() { std::free(bytes); }
    // The destructor frees the memory, so a copy would free it a second time.
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    std::string text() const { return std::string(bytes, size); }
    char* bytes;
    std::size_t size;
};

// An OVERLAPPED at an offset with an event of its own.
struct Request {
    // The offset is split into 32-bit halves: (1 << 32) + 512 would give OffsetHigh 1 and Offset
    // 512.
    explicit Request(std::uint64_t offset)
    {
        overlapped.Offset = static_cast<DWORD>(offset);
        overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    // The transfer must have ended by now, because a pending one still refers to this OVERLAPPED
    // and its event.
    ~Request() { CloseHandle(overlapped.hEvent); }
    // Looks without waiting. The event is of the manual-reset kind, so asking doesn't clear it and
    // may be repeated.
    bool signalled() const { return WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0; }
    OVERLAPPED overlapped{};
};

// An empty or missing folder gives false and no error, so callers needn't check the path first.
bool onTmpfs(const std::string& folder)
{
    struct statfs system {};
    return !folder.empty() && ::statfs(folder.c_str(), &system) == 0 && system.f_type == TMPFS_MAGIC;
}

// The test run's temporary folder where it is a tmpfs, else /dev/shm where
// that is one; empty where neither is.
std::string tmpfsFolder()
{
    const char* temporary = std::getenv("TMPDIR");
    if (temporary != nullptr && onTmpfs(temporary))
        return temporary;
    return onTmpfs("/dev/shm") ? "/dev/shm" : "";
}

// Unbuffered overlapped transfers on \\.\PhysicalDrive0 (the 1 MiB image),
// in a folder on the disk and in one on a tmpfs (whose direct transfers copy
// through the page cache); the device threads are let go again whatever a
// test left.
class QueuedTransferTest : public FileApiTest, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter picks the folder: true for a tmpfs, false for /tmp. It may be empty, which
    // SetUp has to catch.
    std::string root() const override { return GetParam() ? tmpfsFolder() : "/tmp"; }
    void SetUp() override
    {
        // Must come before the base SetUp: with an empty root the pattern would become
        // /tovra-file-XXXXXX, a folder at the top of the file system.
        if (root().empty())
            GTEST_SKIP() << "no tmpfs here";
        FileApiTest::SetUp();
    }
    void TearDown() override
    {
        // A test that stopped early may leave transfers queued behind the pause. The threads are
        // let go and the faults cleared before the base class removes the image.
        Tovra::Platform::pauseDeviceThreads(false);
        Tovra::Platform::clearDiskFaults();
        FileApiTest::TearDown();
    }
    HANDLE openDrive()
    {
        // The two flags together send a transfer to the device threads and let the call return
        // with ERROR_IO_PENDING. With FILE_FLAG_OVERLAPPED alone, the transfers in the tests above
        // finish inside the call.
        return open("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING);
    }
    // Starts a transfer that must stay pending.
    void start(HANDLE h, bool write, AlignedBuffer& buffer, Request& request)
    {
        // Starts nonzero, so the check below sees that a pending call sets the count to 0. The
        // buffer and the request must outlive the transfer, which goes on after this returns.
        DWORD n = 7;
        const BOOL ok = write ? WriteFile(h, buffer.bytes, static_cast<DWORD>(buffer.size), &n, &request.overlapped)
                              : ReadFile(h, buffer.bytes, static_cast<DWORD>(buffer.size), &n, &request.overlapped);
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_EQ(n, 0u);
    }
    std::string imageBytes(std::uint64_t offset, std::size_t size)
    {
        // Reads the host file afresh, past any handle. Bytes beyond the end of the file come back
        // as zeros, because the text starts out filled with them.
        std::ifstream in(image_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::string text(size, '\0');
        in.read(text.data(), static_cast<std::streamsize>(size));
        return text;
    }
};

TEST_P(QueuedTransferTest, PendingTransfersOfOneHandleKeepTheOrderOfTheirBytes)
{
    HANDLE h = openDrive();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    AlignedBuffer a(4096, 'A'), b(4096, 'B'), first(4096), second(4096), apart(4096);
    // Four requests meet at offset 0, where their order decides the result; the fifth, at 8192,
    // overlaps none of them.
    Request writeA(0), readA(0), writeB(0), readB(0), readApart(8192);
    // With the threads paused, all five requests are queued before the first one runs, so the
    // order is tested even on a fast disk.
    Tovra::Platform::pauseDeviceThreads(true);
    start(h, true, a, writeA);
    start(h, false, first, readA);
    start(h, true, b, writeB);
    start(h, false, second, readB);
    start(h, false, apart, readApart);
    // Nothing has run: the results say so, the events are clear.
    DWORD got = 9;
    EXPECT_FALSE(GetOverlappedResult(h, &writeA.overlapped, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_FALSE(HasOverlappedIoCompleted(&readB.overlapped));
    EXPECT_FALSE(writeA.signalled());
    EXPECT_EQ(first.text(), std::string(4096, '\0'));

    Tovra::Platform::pauseDeviceThreads(false);
    for (Request* request : {&writeA, &readA, &writeB, &readB, &readApart}) {
        ASSERT_TRUE(GetOverlappedResult(h, &request->overlapped, &got, TRUE));
        EXPECT_EQ(got, 4096u);
        EXPECT_TRUE(request->signalled());
    }
    // The first read was queued between the two writes and must see A, although B was already
    // waiting for the same bytes. The second read and the image must both end with B.
    EXPECT_EQ(first.text(), std::string(4096, 'A'));
    EXPECT_EQ(second.text(), std::string(4096, 'B'));
    EXPECT_EQ(apart.text(), std::string(4096, '\0'));
    EXPECT_EQ(imageBytes(0, 4096), std::string(4096, 'B'));

    // More requests than device threads, each at its own sectors.
    constexpr int kMany = 64;
    // Held by pointer because the vectors grow while transfers run: the addresses of the
    // OVERLAPPED and of the bytes must not change until each has ended.
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;
    std::vector<std::unique_ptr<Request>> requests;
    for (int i = 0; i < kMany; ++i) {
        buffers.push_back(std::make_unique<AlignedBuffer>(8192, static_cast<char>('a' + i % 26)));
        // Neighbouring ranges without overlap: the last starts at 16384 + 63 * 8192 = 532480 and
        // ends at 540672, well inside the 1 MiB image.
        requests.push_back(std::make_unique<Request>(16384 + i * 8192));
        start(h, true, *buffers.back(), *requests.back());
    }
    for (auto& request : requests)
        ASSERT_TRUE(GetOverlappedResult(h, &request->overlapped, &got, TRUE));
    for (int i = 0; i < kMany; ++i)
        EXPECT_EQ(imageBytes(16384 + i * 8192, 8192), std::string(8192, static_cast<char>('a' + i % 26)));
    CloseHandle(h);
}

TEST_P(QueuedTransferTest, FailuresArriveThroughTheResult)
{
    HANDLE h = openDrive();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Tovra::Platform::DiskFault fault;
    // Only the 512 bytes from 4096 on are bad. A transfer of 4096 bytes at offset 0 ends just
    // before them and succeeds; one at 4096 begins with them and fails with a count of 0.
    fault.offset = 4096;
    fault.length = 512;
    fault.error = EIO;
    Tovra::Platform::injectDiskFault(image_, fault);
    AlignedBuffer buffer(4096, 'x');
    // Every row moves 4096 bytes. The write past the end starts at 1048064, where only 512 bytes
    // remain; it fails as a whole and doesn't report the part that would fit. A read starting at
    // the end gives ERROR_HANDLE_EOF instead.
    struct Case {
        const char* what;
        bool write;
        std::uint64_t offset;
        DWORD error;
        DWORD count;
    } cases[] = {
        {"a read over a bad sector", false, 4096, ERROR_IO_DEVICE, 0},
        {"a write over a bad sector", true, 4096, ERROR_IO_DEVICE, 0},
        {"a read at the end", false, 1 << 20, ERROR_HANDLE_EOF, 0},
        {"a write past the end", true, (1 << 20) - 512, ERROR_SECTOR_NOT_FOUND, 0},
        {"a read before the bad sector", false, 0, ERROR_SUCCESS, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request(c.offset);
        // Even the failing transfers must first be accepted as pending. The buffer can be shared
        // by the rows because each transfer is waited for before the next starts.
        start(h, c.write, buffer, request);
        DWORD got = 9;
        EXPECT_EQ(GetOverlappedResult(h, &request.overlapped, &got, TRUE), c.error == ERROR_SUCCESS);
        if (c.error != ERROR_SUCCESS) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(got, c.count);
        EXPECT_TRUE(request.signalled());
    }
    // A transfer off the sector is refused before it starts.
    Request request(0);
    DWORD n = 0;
    // One byte past a 4096 boundary breaks the alignment of the address; the call below has a good
    // address but a size of 100, which is no multiple of 512. Neither gets queued, so the
    // OVERLAPPED must not read as pending.
    EXPECT_FALSE(ReadFile(h, buffer.bytes + 1, 512, &n, &request.overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HasOverlappedIoCompleted(&request.overlapped));
    EXPECT_FALSE(ReadFile(h, buffer.bytes, 100, &n, &request.overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
}

TEST_P(QueuedTransferTest, CancelAndCloseEndWhatHasNotStarted)
{
    HANDLE h = openDrive();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    AlignedBuffer one(4096, 'o'), two(4096, 't');
    Request first(0), second(4096);
    // The pause keeps both requests from starting, so it is the cancel that ends them and not the
    // device.
    Tovra::Platform::pauseDeviceThreads(true);
    start(h, false, one, first);
    start(h, true, two, second);
    // Another thread's cancel leaves this thread's requests alone.
    std::thread([h] { EXPECT_TRUE(CancelIo(h)); }).join();
    EXPECT_FALSE(HasOverlappedIoCompleted(&first.overlapped));
    ASSERT_TRUE(CancelIo(h));
    DWORD got = 9;
    for (Request* request : {&first, &second}) {
        // Asked without waiting: requests that had not started are already finished when CancelIo
        // returns, with their events set, although the device threads are still paused.
        EXPECT_FALSE(GetOverlappedResult(h, &request->overlapped, &got, FALSE));
        EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
        EXPECT_EQ(got, 0u);
        EXPECT_TRUE(request->signalled());
    }
    // The buffer keeps its own fill, so the cancelled read brought nothing, and the image keeps
    // its zeros, so the cancelled write sent nothing.
    EXPECT_EQ(one.text(), std::string(4096, 'o'));
    EXPECT_EQ(imageBytes(4096, 4096), std::string(4096, '\0'));

    // Closing the handle ends its queued requests the same way, from any
    // thread; the device is not touched after.
    Request third(0);
    start(h, true, two, third);
    std::thread([h] { EXPECT_TRUE(CloseHandle(h)); }).join();
    EXPECT_TRUE(HasOverlappedIoCompleted(&third.overlapped));
    // Read straight from the OVERLAPPED, since the handle that GetOverlappedResult would need is
    // closed. The field holds the Windows error code here.
    EXPECT_EQ(third.overlapped.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(third.signalled());
    Tovra::Platform::pauseDeviceThreads(false);
    EXPECT_EQ(imageBytes(0, 4096), std::string(4096, '\0'));

    // A handle that is open again runs at once.
    h = openDrive();
    Request fourth(0);
    start(h, true, two, fourth);
    ASSERT_TRUE(GetOverlappedResult(h, &fourth.overlapped, &got, TRUE));
    CloseHandle(h);
    EXPECT_EQ(imageBytes(0, 4096), std::string(4096, 't'));
}

// Writes in flight at once onto a sparse image: each reads back, and the
// image holds blocks only where they wrote (the drive's holes stay holes).
TEST_P(QueuedTransferTest, WritesOntoASparseImageTakeOnlyTheirOwnBlocks)
{
    // Cutting to 0 first drops the blocks of zeros the fixture wrote; growing to 4 MiB then leaves
    // one large hole. The size is changed before the drive is opened, as the last write lies past
    // the fixture's 1 MiB.
    ASSERT_EQ(::truncate(image_.c_str(), 0), 0);
    ASSERT_EQ(::truncate(image_.c_str(), 4 << 20), 0);
    HANDLE h = openDrive();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Write {
        std::uint64_t offset;
        std::size_t size;
        char fill;
    };
    const Write writes[] = {
        {0, 64 << 10, 'a'},
        {1 << 20, 256 << 10, 'b'},
        {(1 << 20) + (256 << 10), 64 << 10, 'c'}, // right after the one before
        {(3 << 20) + 512, 4096, 'd'},             // across two blocks of the file
    };
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;
    std::vector<std::unique_ptr<Request>> requests;
    // Queues all four writes before any runs, so that they reach the device threads together and
    // can overlap in time.
    Tovra::Platform::pauseDeviceThreads(true);
    for (const Write& w : writes) {
        buffers.push_back(std::make_unique<AlignedBuffer>(w.size, w.fill));
        requests.push_back(std::make_unique<Request>(w.offset));
        start(h, true, *buffers.back(), *requests.back());
    }
    Tovra::Platform::pauseDeviceThreads(false);
    DWORD got = 0;
    for (auto& request : requests)
        ASSERT_TRUE(GetOverlappedResult(h, &request->overlapped, &got, TRUE));
    CloseHandle(h);
    for (const Write& w : writes)
        EXPECT_EQ(imageBytes(w.offset, w.size), std::string(w.size, w.fill)) << w.offset;
    // The 4096 bytes right after the first write must still read as zeros.
    EXPECT_EQ(imageBytes(64 << 10, 4096), std::string(4096, '\0'));

    // The ranges that hold data, and no block past them.
    const int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::pair<off_t, off_t>> data;
    // SEEK_DATA finds the next range with data and SEEK_HOLE its end; the end of the file counts
    // as a hole, so the last range is closed as well. When no data is left, lseek gives -1 and the
    // loop stops.
    for (off_t at = 0; (at = ::lseek(fd, at, SEEK_DATA)) >= 0;) {
        const off_t end = ::lseek(fd, at, SEEK_HOLE);
        data.emplace_back(at, end);
        at = end;
    }
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    // The second and third writes touch and become one range of 256 + 64 = 320 KiB. The last
    // covers bytes 512 to 4607 of its area, so it takes two blocks of 4096 and shows as 8192.
    const std::vector<std::pair<off_t, off_t>> expected = {
        {0, 64 << 10}, {1 << 20, (1 << 20) + (320 << 10)}, {3 << 20, (3 << 20) + 8192}};
    EXPECT_EQ(data, expected);
    // st_blocks counts units of 512 bytes, and the limit is 65536 + 327680 + 8192 = 401408 bytes.
    // This also catches blocks that were reserved but not written, which a file system may report
    // as holes to lseek.
    EXPECT_LE(st.st_blocks * 512, (64 << 10) + (320 << 10) + 8192);
}

// Runs each TEST_P above twice, once for each value of the parameter.
INSTANTIATE_TEST_SUITE_P(Folders, QueuedTransferTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The text becomes the end of the test's name, so it must differ for
                             // the two values and hold only letters, digits or underscores.
                             return std::string(info.param ? "Tmpfs" : "Disk");
                         });

} // namespace

namespace {

TEST_F(FileApiTest, GetFileAttributesExGivesSizeAndAttributes)
{
    writeFile("sized.bin", std::string(70000, 'x'));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA("T:\\sized.bin", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 70000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // A FILETIME counts steps of 100 ns from the year 1601, so a present-day time always has a
    // nonzero high half, and zero would mean the field was not filled.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    // The root of a drive can be asked for its attributes, although opening it with CreateFile is
    // refused with ERROR_ACCESS_DENIED.
    ASSERT_TRUE(GetFileAttributesExA("T:\\", GetFileExInfoStandard, &data));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(GetFileAttributesExA("T:\\none.bin", GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The file exists, so the refusal is about the level: 1 lies outside the one level used above.
    EXPECT_FALSE(GetFileAttributesExA("T:\\sized.bin", static_cast<GET_FILEEX_INFO_LEVELS>(1), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(StandardHandles, OneHandlePerDesignatorThatWritesToTheStream)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    // Asking again gives the same handle and not a new one, so callers may fetch it each time they
    // need it.
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
    EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), output);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(output, "\n", 1, &done, nullptr));
    EXPECT_EQ(done, 1u);
    // 7 is none of the three designators. The failure value is INVALID_HANDLE_VALUE and not null,
    // so a check for null alone would miss it.
    EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}
