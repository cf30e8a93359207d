// The disk device controls beyond geometry and length: storage properties,
// verify, drive layouts, SMART, ATA and SCSI pass-through, TRIM; and the
// test doubles a test installs in place of hardware the host does not have.
//
// Drive layouts: the program writes its table sectors itself. Reading a
// layout parses the sectors on the disk (MBR with its EBR chain, or GPT
// behind a protective MBR). Setting a layout tells the kernel of a block
// device (BLKRRPART, and where the kernel does not read the table itself,
// BLKPG add and delete per partition as the sectors on the disk give them);
// on an image file there is no kernel to tell and the call succeeds.
// CREATE_DISK checks its argument and leaves the sectors to the program.
//
// SCSI: the adapter property, SCSI capabilities and pass-through are served
// by devices that take SCSI commands (a double, or a block device with the
// SG_IO interface); other devices answer ERROR_INVALID_FUNCTION. Tape and
// optical drives take these controls too, and no others.
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define IOCTL_DISK_GET_DRIVE_LAYOUT 0x0007400Cu
#define IOCTL_DISK_SET_DRIVE_LAYOUT 0x0007C010u
#define IOCTL_DISK_VERIFY 0x00070014u
#define IOCTL_DISK_GET_DRIVE_LAYOUT_EX 0x00070050u
#define IOCTL_DISK_SET_DRIVE_LAYOUT_EX 0x0007C054u
#define IOCTL_DISK_CREATE_DISK 0x0007C058u
#define IOCTL_DISK_UPDATE_PROPERTIES 0x00070140u
#define SMART_GET_VERSION 0x00074080u
#define SMART_RCV_DRIVE_DATA 0x0007C088u
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400u
#define IOCTL_STORAGE_MANAGE_DATA_SET_ATTRIBUTES 0x002D9404u
#define IOCTL_SCSI_PASS_THROUGH 0x0004D004u
#define IOCTL_SCSI_GET_CAPABILITIES 0x00041010u
#define IOCTL_SCSI_PASS_THROUGH_DIRECT 0x0004D014u
#define IOCTL_ATA_PASS_THROUGH_DIRECT 0x0004D030u

#define PARTITION_STYLE_MBR 0u
#define PARTITION_STYLE_GPT 1u
#define PARTITION_STYLE_RAW 2u

struct VERIFY_INFORMATION {
    LARGE_INTEGER StartingOffset;
    DWORD Length;
};
static_assert(sizeof(VERIFY_INFORMATION) == 16);

struct PARTITION_INFORMATION_MBR {
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    DWORD HiddenSectors;
};

struct PARTITION_INFORMATION_GPT {
    GUID PartitionType;
    GUID PartitionId;
    DWORD64 Attributes;
    WCHAR Name[36];
};
static_assert(sizeof(PARTITION_INFORMATION_GPT) == 112);

struct PARTITION_INFORMATION_EX {
    DWORD PartitionStyle;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD PartitionNumber;
    BOOLEAN RewritePartition;
    union {
        PARTITION_INFORMATION_MBR Mbr;
        PARTITION_INFORMATION_GPT Gpt;
    };
};
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144);

struct DRIVE_LAYOUT_INFORMATION_MBR {
    DWORD Signature;
    DWORD CheckSum;
};

struct DRIVE_LAYOUT_INFORMATION_GPT {
    GUID DiskId;
    LARGE_INTEGER StartingUsableOffset;
    LARGE_INTEGER UsableLength;
    DWORD MaxPartitionCount;
};

struct DRIVE_LAYOUT_INFORMATION_EX {
    DWORD PartitionStyle;
    DWORD PartitionCount;
    union {
        DRIVE_LAYOUT_INFORMATION_MBR Mbr;
        DRIVE_LAYOUT_INFORMATION_GPT Gpt;
    };
    PARTITION_INFORMATION_EX PartitionEntry[1];
};
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_EX) == 48 + 144);

struct PARTITION_INFORMATION {
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD HiddenSectors;
    DWORD PartitionNumber;
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    BOOLEAN RewritePartition;
};
static_assert(sizeof(PARTITION_INFORMATION) == 32);

struct DRIVE_LAYOUT_INFORMATION {
    DWORD PartitionCount;
    DWORD Signature;
    PARTITION_INFORMATION PartitionEntry[1];
};
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION) == 8 + 32);

struct CREATE_DISK {
    DWORD PartitionStyle;
    union {
        struct {
            DWORD Signature;
        } Mbr;
        struct {
            GUID DiskId;
            DWORD MaxPartitionCount;
        } Gpt;
    };
};
static_assert(sizeof(CREATE_DISK) == 24);

#define StorageDeviceProperty 0
#define StorageAdapterProperty 1
#define PropertyStandardQuery 0

struct STORAGE_PROPERTY_QUERY {
    DWORD PropertyId;
    DWORD QueryType;
    BYTE AdditionalParameters[4];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);

// Bus types 1 SCSI, 2 ATAPI, 3 ATA, 4 IEEE 1394, 5 SSA, 6 Fibre Channel,
// 7 USB, 8 RAID; 0 unknown.
struct STORAGE_DEVICE_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BOOLEAN RemovableMedia;
    BOOLEAN CommandQueueing;
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    DWORD BusType;
    DWORD RawPropertiesLength;
    BYTE RawDeviceProperties[4];
};
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);

struct STORAGE_ADAPTER_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    DWORD MaximumTransferLength;
    DWORD MaximumPhysicalPages;
    DWORD AlignmentMask;
    BOOLEAN AdapterUsesPio;
    BOOLEAN AdapterScansDown;
    BOOLEAN CommandQueueing;
    BOOLEAN AcceleratedTransfer;
    BYTE BusType;
    WORD BusMajorVersion;
    WORD BusMinorVersion;
    BYTE SrbType;
    BYTE AddressType;
};
static_assert(sizeof(STORAGE_ADAPTER_DESCRIPTOR) == 32);

struct IO_SCSI_CAPABILITIES {
    DWORD Length;
    DWORD MaximumTransferLength;
    DWORD MaximumPhysicalPages;
    DWORD SupportedAsynchronousEvents;
    DWORD AlignmentMask;
    BOOLEAN TaggedQueuing;
    BOOLEAN AdapterScansDown;
    BOOLEAN AdapterUsesPio;
};
static_assert(sizeof(IO_SCSI_CAPABILITIES) == 24);

#define SCSI_IOCTL_DATA_OUT 0
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

struct SCSI_PASS_THROUGH {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG_PTR DataBufferOffset;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};
static_assert(sizeof(SCSI_PASS_THROUGH) == 56);

struct SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    void* DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);

#define ATA_FLAGS_DRDY_REQUIRED 0x01u
#define ATA_FLAGS_DATA_IN 0x02u
#define ATA_FLAGS_DATA_OUT 0x04u
#define ATA_FLAGS_48BIT_COMMAND 0x08u
#define ATA_FLAGS_USE_DMA 0x10u
#define ATA_FLAGS_NO_MULTIPLE 0x20u

struct ATA_PASS_THROUGH_DIRECT {
    USHORT Length;
    USHORT AtaFlags;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR ReservedAsUchar;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG ReservedAsUlong;
    void* DataBuffer;
    UCHAR PreviousTaskFile[8];
    UCHAR CurrentTaskFile[8];
};
static_assert(sizeof(ATA_PASS_THROUGH_DIRECT) == 48);

#pragma pack(push, 1)
struct GETVERSIONINPARAMS {
    BYTE bVersion;
    BYTE bRevision;
    BYTE bReserved;
    BYTE bIDEDeviceMap;
    DWORD fCapabilities;
    DWORD dwReserved[4];
};
static_assert(sizeof(GETVERSIONINPARAMS) == 24);

struct IDEREGS {
    BYTE bFeaturesReg;
    BYTE bSectorCountReg;
    BYTE bSectorNumberReg;
    BYTE bCylLowReg;
    BYTE bCylHighReg;
    BYTE bDriveHeadReg;
    BYTE bCommandReg;
    BYTE bReserved;
};

struct SENDCMDINPARAMS {
    DWORD cBufferSize;
    IDEREGS irDriveRegs;
    BYTE bDriveNumber;
    BYTE bReserved[3];
    DWORD dwReserved[4];
    BYTE bBuffer[1];
};
static_assert(sizeof(SENDCMDINPARAMS) == 33);

struct DRIVERSTATUS {
    BYTE bDriverError;
    BYTE bIDEError;
    BYTE bReserved[2];
    DWORD dwReserved[2];
};

struct SENDCMDOUTPARAMS {
    DWORD cBufferSize;
    DRIVERSTATUS DriverStatus;
    BYTE bBuffer[1];
};
static_assert(sizeof(SENDCMDOUTPARAMS) == 17);
#pragma pack(pop)

#define DeviceDsmAction_Trim 1u

struct DEVICE_MANAGE_DATA_SET_ATTRIBUTES {
    DWORD Size;
    DWORD Action;
    DWORD Flags;
    DWORD ParameterBlockOffset;
    DWORD ParameterBlockLength;
    DWORD DataSetRangesOffset;
    DWORD DataSetRangesLength;
};
static_assert(sizeof(DEVICE_MANAGE_DATA_SET_ATTRIBUTES) == 28);

struct DEVICE_DATA_SET_RANGE {
    LONGLONG StartingOffset;
    ULONGLONG LengthInBytes;
};
static_assert(sizeof(DEVICE_DATA_SET_RANGE) == 16);

namespace Tovra::Platform {

// One SCSI command as a pass-through control hands it to a device.
struct ScsiCommand {
    const BYTE* cdb = nullptr;
    BYTE cdbLength = 0;
    BYTE direction = SCSI_IOCTL_DATA_UNSPECIFIED;
    BYTE* data = nullptr;
    DWORD length = 0;
    DWORD timeOutSeconds = 0;
    // Filled by the device.
    BYTE status = 0;            // the SCSI status byte, 0 GOOD
    BYTE sense[32] = {};
    DWORD transferred = 0;
};

// One ATA command: the task files as ATA_PASS_THROUGH_DIRECT holds them; the
// device puts its returned registers into current.
struct AtaCommand {
    WORD flags = 0;             // ATA_FLAGS_*
    BYTE previous[8] = {};
    BYTE current[8] = {};
    BYTE* data = nullptr;
    DWORD length = 0;           // in: asked, out: transferred
    DWORD timeOutSeconds = 0;
};

// Hardware a test puts in place of a drive's host path (an image file or a
// loop device): SCSI and ATA commands, adapter properties and the bus type.
// Each answers false (or nothing) where the device does not take it; the
// stand-in then answers as for a device without it.
class DiskDeviceDouble {
public:
    virtual ~DiskDeviceDouble();
    virtual bool scsiCommand(ScsiCommand& command);
    virtual bool ataCommand(AtaCommand& command);
    // STORAGE_ADAPTER_DESCRIPTOR and IO_SCSI_CAPABILITIES.
    virtual bool adapterProperties(DWORD& maximumTransferLength, DWORD& alignmentMask);
    // The storage bus type; -1 for the stand-in's own answer.
    virtual int busType();
};

// Installs (null removes) the double for a host path.
void installDiskDeviceDouble(const std::string& hostPath, std::shared_ptr<DiskDeviceDouble> device);

// Faults a test makes a drive show. A transfer or verify on the host path
// that touches [offset, offset + length) fails with the errno value (mapped
// as every errno is); opening it fails with openError when that is not 0.
// With flushes, FlushFileBuffers on any file at the host path fails too.
// With corrupts, a write to any file at the host path succeeds, but its
// bytes inside the range are stored with their lowest bit inverted.
// With microsecondsPerMiB (and no error), a transfer touching the range
// succeeds after waiting that long for each MiB of it: a slow disk.
struct DiskFault {
    std::uint64_t offset = 0;
    std::uint64_t length = UINT64_MAX;
    int error = 0;
    bool reads = true;
    bool writes = true;
    bool flushes = false;
    bool corrupts = false;
    std::uint32_t microsecondsPerMiB = 0;
};
void injectDiskFault(const std::string& hostPath, const DiskFault& fault);
void injectOpenFault(const std::string& hostPath, int openError);
// Removes the faults of the host path, or of every path when it is empty.
void clearDiskFaults(const std::string& hostPath = {});

// Internal to the stand-in (File.cpp).
namespace detail {
// Counts the layouts set: views of the partitions (the NT namespace) are
// built again after each.
std::uint64_t diskLayoutGeneration();
// The layout of the disk image on fd as IOCTL_DISK_GET_DRIVE_LAYOUT_EX
// gives it (the reader of outside data, for its fuzz target).
bool readDriveLayout(int fd, DWORD sectorSize, std::vector<BYTE>& layout);
// A sysfs attribute without its line end; empty when it cannot be read.
std::string readSysfsLine(const std::string& path);
int openFaultFor(const std::string& hostPath);
// The errno of an injected fault on the range, 0 for none.
int transferFaultFor(const std::string& hostPath, std::uint64_t offset, std::uint64_t length, bool write);
int flushFaultFor(const std::string& hostPath);
// The bytes a write of count bytes at offset stores: data itself, or a
// copy in copy with the injected corruption.
const void* writtenBytesFor(const std::string& hostPath, std::uint64_t offset, const void* data,
                            std::size_t count, std::vector<unsigned char>& copy);

// What the disk controls need of an open disk handle.
struct DiskHandle {
    int fd = -1;
    std::string hostPath;
    bool blockDevice = false;
    bool floppy = false;
    bool canRead = false;
    bool canWrite = false;
    DWORD sectorSize = 512;
};
// Answers the controls above; false with the last error set, or with
// ERROR_INVALID_FUNCTION for a control it does not know (handled = false).
bool diskDeviceControl(const DiskHandle& disk, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       DWORD* returned, bool& handled);
} // namespace detail

} // namespace Tovra::Platform
