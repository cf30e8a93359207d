// The disk device controls of the stand-in over image files and loop devices.
#include "Platform/DiskIo.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Machine.h"
#include "Platform/DiskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Tovra::Platform::Machine;

namespace {

using DiskTest::firstLine;
using DiskTest::LoopDevice;
using DiskTest::run;

// Drives Windows disk controls and transfers against image files and loop devices. A test makes an
// image, registers it as drive 0 of a Machine, opens it by its device name and sends requests
// through control(), readAt() and writeAt(); sfdisk, sgdisk, stat and sysfs serve as independent
// witnesses of the results. The installed machine, the injected faults and the device doubles live
// outside the fixture object, so they have to be taken back before the next test.
class DiskIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-diskio-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Faults are injected by path and not through the Machine, so each of the two needs its
        // own reset.
        Tovra::Platform::clearDiskFaults();
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    std::string image(const std::string& name, std::size_t bytes, char fill = '\0')
    {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is handed out.
        std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
        return path;
    }

    // A failed assertion leaves just this helper, not the calling test; the machine is then not
    // installed and a later open shows it. A sector size of 0 is the default; the tests that use
    // it count in units of 512.
    void installDisk(const std::string& path, DWORD sectorSize = 0)
    {
        Machine machine;
        ASSERT_TRUE(machine.addPhysicalDrive(0, path, sectorSize));
        Machine::install(machine);
    }

    // The default flags ask for unbuffered access, so transfers through such a handle must be
    // aligned to the sector size.
    static HANDLE openDrive(DWORD flags = FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING,
                            DWORD access = GENERIC_READ | GENERIC_WRITE)
    {
        return CreateFileA("\\\\.\\PhysicalDrive0", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    }

    // Synchronous control on an overlapped handle.
    static bool control(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned = nullptr)
    {
        OVERLAPPED ov{};
        DWORD n = 0;
        // Nothing waits here: a control that came back as pending would count as failed. The byte
        // count is stored even after a failure.
        const BOOL ok = DeviceIoControl(h, code, in, inSize, out, outSize, &n, &ov);
        if (returned != nullptr)
            *returned = n;
        return ok != FALSE;
    }

    // A whole transfer at the offset, waited for when it is pending; the
    // error is the request's.
    static bool transferAt(HANDLE h, bool write, std::uint64_t offset, void* buffer, DWORD count)
    {
        OVERLAPPED ov{};
        // The 64-bit offset travels in two halves; any offset below 4 GiB leaves the high half at
        // 0.
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        BOOL ok = write ? WriteFile(h, buffer, count, &n, &ov) : ReadFile(h, buffer, count, &n, &ov);
        // Pending is not a failure: the wait gives the final result and count. A transfer that
        // succeeds but is short still returns false, because n must equal count.
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(h, &ov, &n, TRUE);
        return ok && n == count;
    }

    static bool readAt(HANDLE h, std::uint64_t offset, void* buffer, DWORD count)
    {
        return transferAt(h, false, offset, buffer, count);
    }

    static bool writeAt(HANDLE h, std::uint64_t offset, const void* buffer, DWORD count)
    {
        return transferAt(h, true, offset, const_cast<void*>(buffer), count);
    }

    std::string dir_;
};

// Aligned to 4096 so that the offset added by a test alone decides the alignment: +512 suits
// 512-byte sectors but not 4096-byte ones.
alignas(4096) unsigned char gBuffer[3 * 8192];

TEST_F(DiskIoTest, UnbufferedHandlesTakeOnlySectorAlignedTransfers)
{
    // Each refused row breaks one rule only, the offset, the count or the buffer address, so a
    // missing check shows up in its own row. For example, {4096, 512, 4096, 0} has a good count
    // and buffer but starts inside a sector.
    struct Case {
        DWORD sectorSize;
        std::uint64_t offset;
        DWORD count;
        std::size_t bufferOffset;
        bool ok;
    } cases[] = {
        {512, 0, 512, 0, true},       {512, 512, 1024, 512, true}, {512, 1, 512, 0, false},
        {512, 0, 511, 0, false},      {512, 0, 512, 1, false},     {512, 0, 512, 4, false},
        {4096, 4096, 4096, 0, true},  {4096, 512, 4096, 0, false}, {4096, 0, 512, 0, false},
        {4096, 0, 4096, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectorSize) + " at " + std::to_string(c.offset) + " count " +
                     std::to_string(c.count) + " buffer+" + std::to_string(c.bufferOffset));
        installDisk(image("d.img", 1 << 20, 'x'), c.sectorSize);
        HANDLE h = openDrive();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DISK_GEOMETRY geometry{};
        ASSERT_TRUE(control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry));
        EXPECT_EQ(geometry.BytesPerSector, c.sectorSize);
        EXPECT_EQ(readAt(h, c.offset, gBuffer + c.bufferOffset, c.count), c.ok);
        // Looked at before the write below, which would replace the last error.
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
        // The write follows the same rules as the read. In the accepted rows it puts back the
        // bytes just read.
        EXPECT_EQ(writeAt(h, c.offset, gBuffer + c.bufferOffset, c.count), c.ok);
        CloseHandle(h);
        // A buffered handle takes any transfer.
        h = openDrive(FILE_FLAG_OVERLAPPED);
        // The row that was refused above must succeed here, so the refusal came from the
        // unbuffered flag and not from the range.
        EXPECT_TRUE(readAt(h, c.offset, gBuffer + c.bufferOffset, c.count));
        CloseHandle(h);
    }
}

TEST_F(DiskIoTest, AnImageDiskEndsWhereItsFileDoes)
{
    const std::string path = image("d.img", 64 * 1024);
    installDisk(path);
    HANDLE h = openDrive();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 64512 + 1024 = 65536, which ends exactly at the end of the file and is allowed.
    EXPECT_TRUE(writeAt(h, 63 * 1024, gBuffer, 1024));
    // 65024 + 1024 = 66048, 512 bytes too far. The whole write is refused, not cut short at the
    // end.
    EXPECT_FALSE(writeAt(h, 63 * 1024 + 512, gBuffer, 1024));
    EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A plain write to the file would have made it longer; the unchanged size shows that the disk
    // cannot grow.
    EXPECT_EQ(st.st_size, 64 * 1024);
    CloseHandle(h);
}

TEST_F(DiskIoTest, InjectedFaultsFailTheirRangeOnly)
{
    const std::string path = image("d.img", 64 * 1024);
    installDisk(path);
    Tovra::Platform::DiskFault fault;
    // The fault covers sector 10 alone, bytes 5120 to 5631.
    fault.offset = 10 * 512;
    fault.length = 512;
    fault.error = EIO;
    Tovra::Platform::injectDiskFault(path, fault);
    HANDLE h = openDrive();
    // Sector 9 ends at byte 5120, where the fault begins, so touching the range is not enough to
    // fail.
    EXPECT_TRUE(readAt(h, 9 * 512, gBuffer, 512));
    // Sectors 8 to 11 contain the bad one, and a single bad sector fails the whole read.
    EXPECT_FALSE(readAt(h, 8 * 512, gBuffer, 4 * 512));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    VERIFY_INFORMATION verify{};
    verify.StartingOffset.QuadPart = 10 * 512;
    verify.Length = 512;
    // Verify moves no data to the caller but must meet the same fault as a read.
    EXPECT_FALSE(control(h, IOCTL_DISK_VERIFY, &verify, sizeof verify, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    verify.StartingOffset.QuadPart = 0;
    EXPECT_TRUE(control(h, IOCTL_DISK_VERIFY, &verify, sizeof verify, nullptr, 0));
    // Starts in the last sector and runs one sector past the end: 65024 + 1024 = 66048 against a
    // size of 65536.
    verify.StartingOffset.QuadPart = 64 * 1024 - 512;
    verify.Length = 1024;
    EXPECT_FALSE(control(h, IOCTL_DISK_VERIFY, &verify, sizeof verify, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
    CloseHandle(h);

    // Each row pairs the host's errno with the Windows error that the open must report.
    struct {
        int error;
        DWORD code;
    } opens[] = {{EACCES, ERROR_ACCESS_DENIED}, {ENODEV, ERROR_DEV_NOT_EXIST}};
    for (const auto& o : opens) {
        // The second round sets a new error on the same path, and that one must be reported.
        Tovra::Platform::injectOpenFault(path, o.error);
        EXPECT_EQ(openDrive(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), o.code);
    }
    // Clears the path's faults, after which the same open works again.
    Tovra::Platform::clearDiskFaults(path);
    h = openDrive();
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(DiskIoTest, StoragePropertiesOfAnImageAndOfADouble)
{
    const std::string path = image("d.img", 64 * 1024);
    installDisk(path, 4096);
    HANDLE h = openDrive();
    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {}};
    STORAGE_DEVICE_DESCRIPTOR device{};
    DWORD n = 0;
    // The device descriptor is available even for a plain image; what needs a double is the
    // adapter.
    ASSERT_TRUE(control(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &device, sizeof device, &n));
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(device.BusType, 0u);
    // An image file takes no SCSI commands: no adapter to describe.
    query.PropertyId = StorageAdapterProperty;
    STORAGE_ADAPTER_DESCRIPTOR adapter{};
    EXPECT_FALSE(control(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &adapter, sizeof adapter, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    IO_SCSI_CAPABILITIES capabilities{};
    EXPECT_FALSE(control(h, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities, sizeof capabilities));

    struct Usb : Tovra::Platform::DiskDeviceDouble {
        int busType() override { return 7; }
    };
    // The handle opened above stays in use: the double belongs to the path and takes effect on a
    // handle that is already open.
    Tovra::Platform::installDiskDeviceDouble(path, std::make_shared<Usb>());
    ASSERT_TRUE(control(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &adapter, sizeof adapter, &n));
    EXPECT_EQ(n, 32u);
    // One less than the 4096-byte sector size the disk was installed with, the usual form of an
    // alignment mask.
    EXPECT_EQ(adapter.AlignmentMask, 4095u);
    ASSERT_TRUE(control(h, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities, sizeof capabilities, &n));
    EXPECT_EQ(n, 24u);
    query.PropertyId = StorageDeviceProperty;
    ASSERT_TRUE(control(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &device, sizeof device, &n));
    EXPECT_EQ(device.BusType, 7u);
    // A null pointer takes the double away again.
    Tovra::Platform::installDiskDeviceDouble(path, nullptr);
    CloseHandle(h);
}

TEST_F(DiskIoTest, ScsiAndAtaPassThroughReachOnlyADouble)
{
    const std::string path = image("d.img", 64 * 1024);
    installDisk(path);
    HANDLE h = openDrive();
    // One block holds the request, the sense data and the reply: the header in the first 56 bytes,
    // sense at 60 to 91, data at 92 to 127. The two offsets set below must match this, and 92 + 36
    // fills the 128 bytes exactly.
    alignas(8) unsigned char block[128] = {};
    auto* spt = reinterpret_cast<SCSI_PASS_THROUGH*>(block);
    spt->Length = sizeof(SCSI_PASS_THROUGH);
    spt->CdbLength = 6;
    spt->SenseInfoLength = 32;
    spt->DataIn = SCSI_IOCTL_DATA_IN;
    spt->DataTransferLength = 36;
    spt->TimeOutValue = 2;
    spt->DataBufferOffset = 92;
    spt->SenseInfoOffset = 60;
    // A SCSI INQUIRY; its allocation length of 36 matches DataTransferLength.
    const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(spt->Cdb, inquiry, 6);
    // The input is the 56-byte header alone, while the output spans the whole block so that sense
    // and data have room.
    EXPECT_FALSE(control(h, IOCTL_SCSI_PASS_THROUGH, block, 56, block, 128));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    ATA_PASS_THROUGH_DIRECT apt{};
    apt.Length = sizeof apt;
    EXPECT_FALSE(control(h, IOCTL_ATA_PASS_THROUGH_DIRECT, &apt, sizeof apt, &apt, sizeof apt));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    GETVERSIONINPARAMS version{};
    EXPECT_FALSE(control(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version));

    struct Device : Tovra::Platform::DiskDeviceDouble {
        std::vector<unsigned char> lastCdb;
        // Returning true means the command was carried out, not that it went well: the outcome is
        // in status and sense. The command bytes are copied because the test looks at them after
        // the call.
        bool scsiCommand(Tovra::Platform::ScsiCommand& c) override
        {
            lastCdb.assign(c.cdb, c.cdb + c.cdbLength);
            if (c.cdb[0] == 0x00) {    // TEST UNIT READY: not ready, becoming ready
                // Status 2 is CHECK CONDITION, with fixed-format sense: the key in byte 2, the
                // additional code and its qualifier in bytes 12 and 13. This branch returns before
                // the data buffer is touched, as the command has none.
                c.status = 0x02;
                c.sense[0] = 0x70;
                c.sense[2] = 0x02;
                c.sense[12] = 0x04;
                c.sense[13] = 0x01;
                return true;
            }
            std::memset(c.data, 0, c.length);
            c.data[0] = 0x05;
            c.transferred = c.length;
            return true;
        }
        bool ataCommand(Tovra::Platform::AtaCommand& c) override
        {
            // Register 6 holds the command on the way in and the status on the way out. Only 0xEC,
            // IDENTIFY DEVICE, is answered.
            if (c.current[6] != 0xEC)
                return false;
            // Each byte gets its own index modulo 256, so a shifted copy would show in the checks
            // on the reply.
            for (DWORD i = 0; i < c.length; ++i)
                c.data[i] = static_cast<unsigned char>(i);
            c.current[6] = 0x50;    // DRDY, DSC
            return true;
        }
    };
    // The test keeps its own reference so that it can read lastCdb after the request.
    auto device = std::make_shared<Device>();
    Tovra::Platform::installDiskDeviceDouble(path, device);
    // The block refused above is sent again and now succeeds, so the double makes the difference
    // and not the request.
    ASSERT_TRUE(control(h, IOCTL_SCSI_PASS_THROUGH, block, 56, block, 128)) << GetLastError();
    EXPECT_EQ(device->lastCdb, std::vector<unsigned char>(inquiry, inquiry + 6));
    EXPECT_EQ(block[92], 0x05);
    EXPECT_EQ(spt->ScsiStatus, 0);
    EXPECT_EQ(spt->DataTransferLength, 36u);

    // The direct form takes a data pointer in place of an offset; here there is no data, so it
    // stays null. The command bytes stay zero, which is TEST UNIT READY. Sense takes bytes 60 to
    // 91 of the 96.
    alignas(8) unsigned char direct[96] = {};
    auto* sptd = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(direct);
    sptd->Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    sptd->CdbLength = 6;
    sptd->SenseInfoLength = 32;
    sptd->DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    sptd->SenseInfoOffset = 60;
    // The control itself succeeds although the device reports an error; a caller has to look at
    // ScsiStatus as well.
    ASSERT_TRUE(control(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, direct, 96, direct, 96));
    EXPECT_EQ(sptd->ScsiStatus, 0x02);
    EXPECT_EQ(direct[60], 0x70);
    EXPECT_EQ(direct[60 + 12], 0x04);
    EXPECT_EQ(direct[60 + 13], 0x01);

    ASSERT_TRUE(control(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version));
    EXPECT_EQ(version.bIDEDeviceMap, 0x01);
    unsigned char in[32] = {};
    reinterpret_cast<SENDCMDINPARAMS*>(in)->cBufferSize = 512;
    reinterpret_cast<SENDCMDINPARAMS*>(in)->irDriveRegs.bCommandReg = 0xEC;
    // 528 is a 16-byte header and 512 bytes of data, so data byte i is found at 16 + i.
    std::vector<unsigned char> out(528);
    ASSERT_TRUE(control(h, SMART_RCV_DRIVE_DATA, in, 32, out.data(), 528));
    EXPECT_EQ(out[16 + 1], 1);
    EXPECT_EQ(out[16 + 255], 255);
    Tovra::Platform::installDiskDeviceDouble(path, nullptr);
    CloseHandle(h);
}

TEST_F(DiskIoTest, TrimPunchesAHoleInAnImage)
{
    // Filled with a nonzero byte so that the blocks are really allocated and the hole can be told
    // from the data around it.
    const std::string path = image("d.img", 4 << 20, 'z');
    installDisk(path);
    HANDLE h = openDrive();
    struct {
        DEVICE_MANAGE_DATA_SET_ATTRIBUTES head;
        DEVICE_DATA_SET_RANGE range;
    } request{};
    request.head.Size = sizeof request.head;
    request.head.Action = DeviceDsmAction_Trim;
    // The offset is measured in the struct itself, so any padding between head and range is
    // counted.
    request.head.DataSetRangesOffset = static_cast<DWORD>(reinterpret_cast<char*>(&request.range) - reinterpret_cast<char*>(&request));
    request.head.DataSetRangesLength = sizeof request.range;
    // Trims the bytes from 1 MiB up to 3 MiB of the 4 MiB image.
    request.range.StartingOffset = 1 << 20;
    request.range.LengthInBytes = 2 << 20;
    struct stat before{}, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    if (!control(h, IOCTL_STORAGE_MANAGE_DATA_SET_ATTRIBUTES, &request, sizeof request, nullptr, 0)) {
        // Saved before CloseHandle, which may change the last error. Only an unsupported control
        // leads to a skip; any other error fails the test.
        const DWORD error = GetLastError();
        CloseHandle(h);
        ASSERT_EQ(error, ERROR_INVALID_FUNCTION);
        GTEST_SKIP() << "this file system punches no holes";
    }
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A hole frees blocks but leaves the file's length alone, so the disk keeps its size.
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_LT(after.st_blocks, before.st_blocks);
    // Well inside the hole, so it reads as zeros.
    ASSERT_TRUE(readAt(h, (1 << 20) + 4096, gBuffer, 4096));
    EXPECT_EQ(gBuffer[0], 0);
    // The first sector after the hole, which must have kept its fill: the trim ends at 3 MiB
    // exactly.
    ASSERT_TRUE(readAt(h, (3 << 20), gBuffer, 512));
    EXPECT_EQ(gBuffer[0], 'z');
    // 100 is not on a sector boundary. The range is refused, not rounded.
    request.range.StartingOffset = 100;
    EXPECT_FALSE(control(h, IOCTL_STORAGE_MANAGE_DATA_SET_ATTRIBUTES, &request, sizeof request, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
}

// Start and size count sectors of the dumped device, so they are not always units of 512 bytes.
// The type stays 0 when the line names none.
struct SfdiskPartition {
    unsigned long long start = 0, size = 0;
    unsigned type = 0;
};

// "sfdisk -d" of a device or image: start and size in its sectors.
std::vector<SfdiskPartition> sfdiskDump(const std::string& path)
{
    std::vector<SfdiskPartition> result;
    for (const std::string& line : DiskTest::outputLines("sfdisk -d '" + path + "' 2>/dev/null")) {
        // The header lines of the dump have no start and are passed over.
        const auto at = line.find("start=");
        if (at == std::string::npos)
            continue;
        SfdiskPartition p;
        // A blank in the format matches any run of blanks, also the padding sfdisk puts before its
        // numbers. Both numbers must be read for the line to count.
        if (std::sscanf(line.c_str() + at, "start= %llu, size= %llu", &p.start, &p.size) == 2) {
            const auto type = line.find("type=");
            // Read as hexadecimal up to the first other character: "83" gives 0x83, and of a GPT
            // type GUID only the group before the first dash is taken.
            if (type != std::string::npos)
                p.type = static_cast<unsigned>(std::strtoul(line.c_str() + type + 5, nullptr, 16));
            result.push_back(p);
        }
    }
    return result;
}

// Asks for the layout with room for a 48-byte header and 128 entries of 144 bytes, then cuts the
// buffer to the bytes returned. An empty vector therefore means that the control failed; a disk
// without a table still gives the header.
std::vector<unsigned char> layoutOf(HANDLE h, DWORD code = IOCTL_DISK_GET_DRIVE_LAYOUT_EX)
{
    std::vector<unsigned char> buffer(48 + 144 * 128);
    OVERLAPPED ov{};
    DWORD n = 0;
    if (!DeviceIoControl(h, code, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &ov))
        return {};
    buffer.resize(n);
    return buffer;
}

TEST_F(DiskIoTest, MbrLayoutReadsAsSfdiskWroteIt)
{
    const std::string path = image("mbr.img", 64 << 20);
    // A primary partition, then an extended one over sectors 10240 to 51199 with two logical
    // partitions inside it. The doubled backslashes leave \n for printf to turn into line ends.
    ASSERT_EQ(run("printf 'label: dos\\nlabel-id: 0x12345678\\nstart=2048, size=8192, type=7, bootable\\n"
                  "start=10240, size=40960, type=5\\nstart=12288, size=4096, type=83\\n"
                  "start=18432, size=4096, type=82\\n' | sfdisk -q '" + path + "'"),
              0);
    installDisk(path);
    HANDLE h = openDrive();
    const std::vector<unsigned char> bytes = layoutOf(h);
    ASSERT_FALSE(bytes.empty()) << GetLastError();
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(bytes.data());
    EXPECT_EQ(layout->PartitionStyle, PARTITION_STYLE_MBR);
    EXPECT_EQ(layout->Mbr.Signature, 0x12345678u);
    // Four primary slots, then four slots per EBR.
    ASSERT_EQ(layout->PartitionCount, 12u);
    const auto* e = layout->PartitionEntry;
    const std::vector<SfdiskPartition> dump = sfdiskDump(path);
    // sfdisk lists the extended partition too, so the logical ones are at 2 and 3 in the dump but
    // at 4 and 8 in the layout.
    ASSERT_EQ(dump.size(), 4u);
    EXPECT_EQ(e[0].StartingOffset.QuadPart, 2048 * 512);
    EXPECT_EQ(e[0].PartitionLength.QuadPart, 8192 * 512);
    EXPECT_EQ(e[0].Mbr.PartitionType, 7);
    EXPECT_TRUE(e[0].Mbr.BootIndicator);
    EXPECT_EQ(e[0].PartitionNumber, 1u);
    EXPECT_EQ(e[1].Mbr.PartitionType, 5);
    EXPECT_FALSE(e[1].Mbr.RecognizedPartition);
    // Unused slots stay in the array with type 0, which keeps the position of every later entry
    // fixed.
    EXPECT_EQ(e[2].Mbr.PartitionType, 0);
    // The logical partitions where sfdisk says they are.
    EXPECT_EQ(static_cast<unsigned long long>(e[4].StartingOffset.QuadPart), dump[2].start * 512);
    EXPECT_EQ(static_cast<unsigned long long>(e[4].PartitionLength.QuadPart), dump[2].size * 512);
    // The extended partition gets no number of its own, so the first logical one follows partition
    // 1 directly.
    EXPECT_EQ(e[4].PartitionNumber, 2u);
    // Counted from the EBR, which sits at the start of the extended partition, and not from the
    // start of the disk: 12288 - 10240 = 2048.
    EXPECT_EQ(e[4].Mbr.HiddenSectors, dump[2].start - 10240);
    // The second slot of the first EBR is the link to the next EBR, which has an extended type
    // itself.
    EXPECT_EQ(e[5].Mbr.PartitionType, 5);
    EXPECT_EQ(static_cast<unsigned long long>(e[8].StartingOffset.QuadPart), dump[3].start * 512);
    EXPECT_EQ(e[8].Mbr.PartitionType, 0x82);

    const std::vector<unsigned char> old = layoutOf(h, IOCTL_DISK_GET_DRIVE_LAYOUT);
    // The older layout has an 8-byte header and 32 bytes per entry, with the same 12 slots: 392
    // bytes.
    ASSERT_EQ(old.size(), 8u + 32 * 12);
    EXPECT_EQ(reinterpret_cast<const DRIVE_LAYOUT_INFORMATION*>(old.data())->PartitionEntry[4].PartitionType, 0x83);
    // Setting a layout on an image tells nobody, and succeeds.
    EXPECT_TRUE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, const_cast<unsigned char*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()), nullptr, 0));
    CloseHandle(h);
    // Opened again for reading only: the same request must now fail, as setting a layout needs
    // write access.
    h = openDrive(FILE_FLAG_OVERLAPPED, GENERIC_READ);
    EXPECT_FALSE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, const_cast<unsigned char*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()), nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
}

TEST_F(DiskIoTest, GptLayoutReadsAsSgdiskWroteIt)
{
    const std::string path = image("gpt.img", 32 << 20);
    // Numbers 1 and 3 are used and 2 is left free, to see how a gap in the table is reported.
    ASSERT_EQ(run("sgdisk -U 11111111-2222-3333-4444-555555555555 -n 1:2048:+4M -t 1:8300 -c 1:data "
                  "-n 3:12288:+2M -t 3:ef00 '" + path + "'"),
              0);
    installDisk(path);
    HANDLE h = openDrive();
    const std::vector<unsigned char> bytes = layoutOf(h);
    ASSERT_FALSE(bytes.empty());
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(bytes.data());
    EXPECT_EQ(layout->PartitionStyle, PARTITION_STYLE_GPT);
    EXPECT_EQ(Tovra::Platform::guidToText(layout->Gpt.DiskId), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(layout->Gpt.MaxPartitionCount, 128u);
    // Sector 0 is the protective MBR, sector 1 the header, and 128 entries of 128 bytes take 32
    // more, so the first usable sector is 34.
    EXPECT_EQ(layout->Gpt.StartingUsableOffset.QuadPart, 34 * 512);
    // Unlike the MBR slots, unused GPT entries are left out, so partition 3 is found at index 1.
    ASSERT_EQ(layout->PartitionCount, 2u);
    const auto* e = layout->PartitionEntry;
    EXPECT_EQ(e[0].StartingOffset.QuadPart, 2048 * 512);
    EXPECT_EQ(e[0].PartitionLength.QuadPart, 4 << 20);
    EXPECT_EQ(e[0].Gpt.Name[0], u'd');
    EXPECT_EQ(e[1].StartingOffset.QuadPart, 12288 * 512);
    // The GUID that sgdisk's short code ef00 stands for, the EFI system partition.
    EXPECT_EQ(Tovra::Platform::guidToText(e[1].Gpt.PartitionType), "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}");
    // The older control has no form for a GPT disk and fails.
    EXPECT_TRUE(layoutOf(h, IOCTL_DISK_GET_DRIVE_LAYOUT).empty());

    // A damaged primary header: the backup answers.
    std::vector<unsigned char> zero(512, 0);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The primary header is in sector 1, byte 512. The backup at the end of the disk is not
    // touched.
    f.seekp(512);
    f.write(reinterpret_cast<char*>(zero.data()), 512);
    // Closing hands the zeros to the system before the layout is read again through the handle
    // that is still open.
    f.close();
    const std::vector<unsigned char> backup = layoutOf(h);
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(backup.data())->PartitionCount, 2u);
    CloseHandle(h);

    // An image of zeros has no table. It is reported as raw, with the header alone, and not as an
    // error.
    installDisk(image("raw.img", 1 << 20));
    h = openDrive();
    const std::vector<unsigned char> raw = layoutOf(h);
    ASSERT_EQ(raw.size(), 48u);
    EXPECT_EQ(reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(raw.data())->PartitionStyle, PARTITION_STYLE_RAW);
    CloseHandle(h);
}

// Start and size (512-byte units) of each kernel partition of a loop device.
std::vector<std::pair<unsigned long long, unsigned long long>> kernelPartitions(const LoopDevice& loop, int count)
{
    std::vector<std::pair<unsigned long long, unsigned long long>> result;
    for (int m = 1; m <= count; ++m) {
        const std::string dir = "/sys/block/" + loop.name() + "/" + loop.name() + "p" + std::to_string(m);
        // sysfs counts in 512-byte units whatever the sector size. A partition the kernel does not
        // have gives an empty line and is left out, so the length of the result is the number
        // found.
        const std::string start = firstLine("cat " + dir + "/start 2>/dev/null");
        const std::string size = firstLine("cat " + dir + "/size 2>/dev/null");
        if (start.empty())
            continue;
        result.emplace_back(std::stoull(start), std::stoull(size));
    }
    return result;
}

TEST_F(DiskIoTest, ASetLayoutShowsTheTableAsTheKernelsPartitions)
{
    // The tables count in sectors of their own device: 256 sectors of 4096 bytes start at 1 MiB,
    // the same place as 2048 sectors of 512.
    struct Case {
        unsigned sectorSize;
        const char* table;
    } cases[] = {
        {512, "label: dos\nstart=2048, size=4096, type=83\nstart=8192, size=8192, type=7\n"},
        {512, "label: gpt\nstart=2048, size=4096\nstart=6144, size=2048\n"},
        {4096, "label: gpt\nstart=256, size=1024\nstart=1280, size=512\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string path = image("loop.img", 32 << 20);
        LoopDevice loop(path, c.sectorSize);
        if (loop.device.empty())
            GTEST_SKIP() << "no loop device can be attached here";
        std::string table = c.table;
        // Each line end becomes the two characters \n for printf in the shell; the step of 2 moves
        // past what was just put in.
        for (std::size_t at = 0; (at = table.find('\n', at)) != std::string::npos; at += 2)
            table.replace(at, 1, "\\n");
        // The program writes the sectors; the layout push tells the kernel.
        ASSERT_EQ(run("printf '" + table + "' | sfdisk -q --no-reread --no-tell-kernel '" + loop.device + "'"), 0);
        Machine machine;
        ASSERT_TRUE(machine.addPhysicalDrive(0, loop.device));
        Machine::install(machine);
        HANDLE h = openDrive();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<unsigned char> bytes = layoutOf(h);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, bytes.data(), static_cast<DWORD>(bytes.size()),
                            nullptr, 0))
            << GetLastError();
        const auto dump = sfdiskDump(loop.device);
        ASSERT_EQ(dump.size(), 2u);
        // Looks at four numbers although two are expected, so that a partition too many is
        // noticed.
        const auto kernel = kernelPartitions(loop, 4);
        ASSERT_EQ(kernel.size(), 2u);
        // Brings sfdisk's sectors to the kernel's 512-byte units: 1 for 512-byte sectors, 8 for
        // 4096, where a start of 256 becomes 2048.
        const unsigned scale = c.sectorSize / 512;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(kernel[i].first, dump[i].start * scale);
            EXPECT_EQ(kernel[i].second, dump[i].size * scale);
        }
        // A partition taken out of the table goes from the kernel too.
        ASSERT_EQ(run("sfdisk -q --no-reread --no-tell-kernel --delete '" + loop.device + "' 2"), 0);
        // Read again, because the earlier bytes still describe the table with both partitions.
        bytes = layoutOf(h);
        ASSERT_TRUE(control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, bytes.data(), static_cast<DWORD>(bytes.size()),
                            nullptr, 0));
        EXPECT_EQ(kernelPartitions(loop, 4).size(), 1u);
        // The handle is closed and the machine reset before the loop device goes out of scope at
        // the end of the round.
        CloseHandle(h);
        Machine::reset();
    }
}

TEST_F(DiskIoTest, FloppyDrivesComeFromTheDescription)
{
    // The size of a 1.44 MB floppy: 80 tracks, 2 sides, 18 sectors of 512 bytes.
    const std::string path = image("floppy.img", 1474560);
    Machine machine;
    ASSERT_TRUE(machine.addFloppyDrive(0, path));
    Machine::install(machine);
    // Opened without the overlapped flag, so the control below may pass a null OVERLAPPED, unlike
    // those sent through control().
    HANDLE h = CreateFileA("\\\\.\\GLOBALROOT\\Device\\Floppy0", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY geometry{};
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &n, nullptr));
    EXPECT_EQ(geometry.MediaType, RemovableMedia);
    CloseHandle(h);
    // Only drive 0 was described, so the next number must not exist.
    EXPECT_EQ(CreateFileA("\\\\.\\GLOBALROOT\\Device\\Floppy1", GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
