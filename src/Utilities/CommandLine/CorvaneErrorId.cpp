#include "Utilities/CommandLine/CorvaneErrorId.h"

#include "Core/Trace.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "CorvaneErrorId";

struct SwitchIds {
    const char* name;
    std::uint32_t syntaxErrorId;
    std::uint32_t helpId;
};

// Utilities message table (0x04....).
constexpr SwitchIds kBaseSwitches[] = {
    {"CLASSLOGTERSE", 0x40400, 0x40401},
    {"CLASSLOGMEDIUM", 0x40402, 0x40403},
    {"CLASSLOGVERBOSE", 0x40404, 0x40405},
    {"CLASSLOG", 0x40406, 0x40407},
    {"CLASSLOGFILE", 0x40408, 0x40409},
    {"CLASSLOGFILECOMMIT", 0x4040A, 0x4040B},
    {"CSB", 0x40200, 0x40201},
    {"CSN", 0x40202, 0x40203},
    {"CSS", 0x40204, 0x40205},
    {"CSU", 0x40206, 0x40207},
    {"CACHEFLUSHSIZE", 0x4020C, 0x4020D},
    {"CFS", 0x4020C, 0x4020D},
    {"MD", 0x4020E, 0x4020F},
    {"MEMDISK", 0x4020E, 0x4020F},
    {"BUFFERSIZE", 0x40208, 0x40209},
    {"MEMORYDISK", 0x4020E, 0x4020F},
};

// Disk library message table (0x05....).
constexpr SwitchIds kDiskLevelSwitches[] = {
    {"NOSCSI", 0x50304, 0x50305},
    {"NO1394", 0x50302, 0x50303},
    {"NOUSB", 0x50300, 0x50301},
    {"OSVOL", 0x51600, 0x51601},
    {"DISKVOL", 0x51602, 0x51603},
    {"VDW", 0x51500, 0x51501},
    {"FNS", 0x50400, 0x50401},
    {"FFS", 0x50402, 0x50403},
    {"FNX", 0x50500, 0x50501},
    {"FFX", 0x50502, 0x50503},
    {"FNI", 0x50600, 0x50601},
    {"FFI", 0x50602, 0x50603},
    {"FNA", 0x50700, 0x50701},
    {"DL", 0x50800, 0x50801},
    {"NOIDE", 0x51000, 0x51001},
    {"FORCE1394", 0x50900, 0x50901},
    {"SPBLENGTH", 0x51100, 0x51101},
    {"FORCEUSB", 0x51200, 0x51201},
    {"USBTIMEOUT", 0x51300, 0x51301},
    // Entered a second time; the first entries stay.
    {"DL", 0x50800, 0x50801},
    {"FNA", 0x50700, 0x50701},
    {"FNS", 0x50400, 0x50401},
    {"FFS", 0x50402, 0x50403},
    {"FNX", 0x50500, 0x50501},
    {"FFX", 0x50502, 0x50503},
    {"VDW", 0x51500, 0x51501},
    {"FNI", 0x50600, 0x50601},
    {"FFI", 0x50602, 0x50603},
    {"SPBLENGTH", 0x51100, 0x51101},
    {"USBTIMEOUT", 0x51300, 0x51301},
};

// Filesystem message table (0x11....).
constexpr SwitchIds kFilesystemLevelSwitches[] = {
    {"OSFS", 0x110100, 0x110101},
    {"DISKFS", 0x110102, 0x110103},
};

constexpr SwitchIds kFullLevelSwitches[] = {
    {"CP", 0x40900, 0x40901},
    {"AD", 0x4020A, 0x4020B},
};

// The disk library's messages (0x05....): its service-level switches and the
// Rvm image disk's messages.
const StringTableEntry kDiskLibraryMessages[] = {
    {"NOUSB_ARGUMENT_SYNTAX_ERROR", 0x50300, "Syntax error with the -nousb switch, format is [-nousb]"},
    {"NOUSB_ARGUMENT_HELP", 0x50301, "[-nousb] - disables the usb support"},
    {"NO1394_ARGUMENT_SYNTAX_ERROR", 0x50302, "Syntax error with the -no1394 switch, format is [-no1394]"},
    {"NO1394_ARGUMENT_HELP", 0x50303, "[-no1394] - disables the IEEE1394 (firewire) support"},
    {"NOSCSI_ARGUMENT_SYNTAX_ERROR", 0x50304, "Syntax error with the -noscsi switch, format is [-noscsi]"},
    {"NOSCSI_ARGUMENT_HELP", 0x50305, "[-noscsi] - disables the SCSI support"},
    {"FNS_ARGUMENT_SYNTAX_ERROR", 0x50400, "Syntax error with the -fns switch, format is [-fns]"},
    {"FNS_ARGUMENT_HELP", 0x50401, "[-fns] - disables the ASPI disk support"},
    {"FFS_ARGUMENT_SYNTAX_ERROR", 0x50402, "Syntax error with the -ffs switch, format is [-ffs]"},
    {"FFS_ARGUMENT_HELP", 0x50403, "[-ffs] - favours the ASPI disk support"},
    {"FNX_ARGUMENT_SYNTAX_ERROR", 0x50500, "Syntax error with the -fnx switch, format is [-fnx]"},
    {"FNX_ARGUMENT_HELP", 0x50501, "[-fnx] - disables the extended interrupt 13 disk support"},
    {"FFX_ARGUMENT_SYNTAX_ERROR", 0x50502, "Syntax error with the -ffx switch, format is [-ffx]"},
    {"FFX_ARGUMENT_HELP", 0x50503, "[-ffx] - favours the extended interrupt 13 disk support"},
    {"FNI_ARGUMENT_SYNTAX_ERROR", 0x50600, "Syntax error with the -fni switch, format is [-fni]"},
    {"FNI_ARGUMENT_HELP", 0x50601, "[-fni] - disables the IDE disk support"},
    {"FFI_ARGUMENT_SYNTAX_ERROR", 0x50602, "Syntax error with the -ffi switch, format is [-ffi]"},
    {"FFI_ARGUMENT_HELP", 0x50603, "[-ffi] - favours the IDE disk support"},
    {"FNA_ARGUMENT_SYNTAX_ERROR", 0x50700, "Syntax error with the -fna switch, format is [-fna]"},
    {"FNA_ARGUMENT_HELP", 0x50701, "[-fna] - disables the asynchronous disk support"},
    {"DL_ARGUMENT_SYNTAX_ERROR", 0x50800, "Syntax error with the -dl switch, format is [-dl=n], where n >= 0"},
    {"DL_ARGUMENT_HELP", 0x50801, "[-dl=n], where n >= 0 - sets the number of disks"},
    {"FORCE1394_ARGUMENT_SYNTAX_ERROR", 0x50900, "Syntax error with the -force1394 switch, format is [-force1394]"},
    {"FORCE1394_ARGUMENT_HELP", 0x50901, "[-force1394] - forces IEEE1394 (firewire) device support to start"},
    {"NOIDE_ARGUMENT_SYNTAX_ERROR", 0x51000, "Syntax error with the -noide switch, format is [-noide]"},
    {"NOIDE_ARGUMENT_HELP", 0x51001, "[-noide] - disables the IDE support"},
    {"SPBLENGTH_ARGUMENT_SYNTAX_ERROR", 0x51100,
     "Syntax error with the -spblength switch, format is [-spblength=n], where n >= 1"},
    {"SPBLENGTH_ARGUMENT_HELP", 0x51101,
     "[-spblength=n], where n >= 1 - overrides the sequential access drives (i.e. tape) preffered block length"},
    {"FORCEUSB_ARGUMENT_SYNTAX_ERROR", 0x51200, "Syntax error with the -forceusb switch, format is [-forceusb]"},
    {"FORCEUSB_ARGUMENT_HELP", 0x51201, "[-forceusb] - forces USB device support to start"},
    {"USBTIMEOUT_ARGUMENT_SYNTAX_ERROR", 0x51300,
     "Syntax error with the -usbtimeout switch, format is [-usbtimeout=n], where n >= 1 and n is in ms"},
    {"USBTIMEOUT_ARGUMENT_HELP", 0x51301,
     "[-usbtimeout=n], where n >= 1 and n is in ms - sets the USB enumeration timeout, default is 3000ms"},
    {"DISK_INVAILD_USER_INTERFACE_ID", 0x51400, "Disk %0 is not a valid disk"},
    {"VDW_ARGUMENT_SYNTAX_ERROR", 0x51500, "Syntax error with the -vdw switch, format is [-vdw]"},
    {"VDW_ARGUMENT_HELP", 0x51501, "[-vdw] - verify after every disk write"},
    {"OS_VOL_ARGUMENT_SYNTAX_ERROR", 0x51600, "Syntax error with the -osvol switch, format is [-osvol]"},
    {"OS_VOL_ARGUMENT_HELP", 0x51601, "[-osvol] - preferred volume access is through the operating system"},
    {"DISK_VOL_ARGUMENT_SYNTAX_ERROR", 0x51602, "Syntax error with the -diskvol switch, format is [-diskvol]"},
    {"DISK_VOL_ARGUMENT_HELP", 0x51603, "[-diskvol] - preferred volume access is through the application volume code"},
    {"NO_OS_DRIVE_ARGUMENT_HELP", 0x51702, "[-noosdisk] - disables the disk of the operating system's volumes"},
    {"RVM_WRITE_IMAGE_NOT_SUPPORTED", 0x51800, "rvm images are read only: "},
    {"RVM_READ_IMAGE_FAILED", 0x51801, "Failed to read from rvm image: "},
    {"RVM_OPEN_IMAGE_FAILED", 0x51802, "Failed to open rvm image: "},
    {"RVM_CLOSE_IMAGE_FAILED", 0x51803, "Failed to close rvm image: "},
    {"RVM_DLL_NOT_FOUND", 0x51804, "Could not find rvmDiskLib.dll: "},
};

// The filesystem layer's messages (0x11....): its service-level switches and
// the virtual disks' messages.
const StringTableEntry kFilesystemMessages[] = {
    {"OS_FS_ARGUMENT_SYNTAX_ERROR", 0x110100, "Syntax error with the -osfs switch, format is [-osfs]"},
    {"OS_FS_ARGUMENT_HELP", 0x110101, "[-osfs] - preferred filesystem access is through the operating system"},
    {"DISK_FS_ARGUMENT_SYNTAX_ERROR", 0x110102, "Syntax error with the -diskfs switch, format is [-diskfs]"},
    {"DISK_FS_ARGUMENT_HELP", 0x110103, "[-diskfs] - preferred filesystem access is through the application filesystem code"},
    {"VMDK_SECTOR_NOT_MAPPED", 0x110200, "Requested sector was not mapped in this vmdk sparse extent: "},
    {"VMDK_OUT_OF_RANGE", 0x110201, "Requested sector was out of range for this vmdk disk: "},
    {"VMDK_NOT_SUPPORTED", 0x110202, "VMDK file type not supported: "},
    {"VMDK_OPEN_FAILED", 0x110203, "Failed to open vmdk file: "},
    {"VMDK_INVALID_DESCRIPTOR", 0x110204, "Invalid vmdk descriptor found: "},
    {"VMDK_OPEN_PARENT_FAILED", 0x110205, "Failed to open parent vmdk file: "},
    {"VMDK_EXTENT_OPEN_FAILED", 0x110206, "Failed to open vmdk extent: "},
    {"VMDK_EXTENT_CLOSE_FAILED", 0x110207, "Failed to close vmdk extent: "},
    {"VMDK_READ_STREAM_FAILED", 0x110208, "Failed to read sectors from vmdk extent: "},
    {"VMDK_WRITE_STREAM_FAILED", 0x110209, "Failed to write sectors to vmdk extent: "},
    {"VMDK_CREATE_DESCRIPTOR_FAILED", 0x11020A, "Failed to create vmdk descriptor: "},
    {"VMDK_OPEN_FAILED_UNCLEAN_SHUTDOWN", 0x11020B, "Failed to open vmdk extent - vmdk file was not cleanly dismounted: "},
    {"VMDK_INVALID_FORMAT", 0x11020C, "Failed to open vmdk extent - invalid format or unsupported version: "},
    {"VMDK_INVALID_ADAPTER_TYPE", 0x11020D, "Invalid vmdk adapter type: "},
    {"VD_INVALID_FILE", 0x11020E, "Invalid virtual disk file: "},
    {"VD_FILE_NOT_OPENED", 0x11020F, "Virtual disk file not found: "},
    {"VD_INVALID_DISK_TYPE", 0x110210, "Invalid virtual disk type: "},
};

const StringTable diskLibraryStringTable(kDiskLibraryMessages, std::size(kDiskLibraryMessages));
const StringTable filesystemStringTable(kFilesystemMessages, std::size(kFilesystemMessages));

} // namespace

const StringTable& getDiskLibraryStringTable()
{
    return diskLibraryStringTable;
}

const StringTable& getFilesystemStringTable()
{
    return filesystemStringTable;
}

CorvaneErrorId::CorvaneErrorId()
{
    Tovra::Core::TraceScope scope(kClassName, "constructor");
    for (const SwitchIds& entry : kBaseSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

CorvaneErrorId::~CorvaneErrorId() = default;

const char* CorvaneErrorId::getName() const
{
    return kClassName;
}

void CorvaneErrorId::insert(const char* switchName, std::uint32_t syntaxErrorId, std::uint32_t helpId)
{
    mIds.emplace(switchName, MessageIds(syntaxErrorId, helpId));
}

std::uint32_t CorvaneErrorId::getSyntaxErrorId(const std::string& switchName) const
{
    Tovra::Core::TraceScope scope(kClassName, "getSyntaxErrorId");
    const auto it = mIds.find(switchName);
    return it == mIds.end() ? 0 : it->second.first;
}

std::uint32_t CorvaneErrorId::getHelpId(const std::string& switchName) const
{
    Tovra::Core::TraceScope scope(kClassName, "getHelpId");
    const auto it = mIds.find(switchName);
    return it == mIds.end() ? 0 : it->second.second;
}

std::vector<std::uint32_t> CorvaneErrorId::getAllHelpIds() const
{
    Tovra::Core::TraceScope scope(kClassName, "getAllHelpIds");
    std::vector<std::uint32_t> ids;
    ids.reserve(mIds.size());
    for (const auto& entry : mIds) {
        ids.push_back(entry.second.second);
    }
    return ids;
}

void CorvaneErrorId::addDiskLevelSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "addDiskLevelSwitches");
    for (const SwitchIds& entry : kDiskLevelSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

void CorvaneErrorId::addFilesystemLevelSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "addFilesystemLevelSwitches");
    for (const SwitchIds& entry : kFilesystemLevelSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

void CorvaneErrorId::addFullLevelSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "addFullLevelSwitches");
    for (const SwitchIds& entry : kFullLevelSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

} // namespace Tovra::Utilities
