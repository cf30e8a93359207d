// Telling VHD and VMDK files apart, opening a virtual-disk file of either
// kind and creating new ones as the settings ask.
#pragma once

#include "Disk/VirtualDisk/VirtualDisk.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Utilities {
class ConfigurationRef;
}

namespace Tovra::Disk {

// True when the file opens as a VHD file (footer, and for a dynamic disk
// its header and block table, intact).
bool isVhdFile(const std::string& name);
// True when the file is a VMDK descriptor or a sparse extent.
bool isVmdkFile(const std::string& name);

// What a new virtual disk looks like; read from the settings.
struct VirtualDiskCreateSettings {
    std::uint64_t vhdSectors = 0;      // "Vhd::size", 0 when not set
    std::string vhdType = "dynamic";   // "Vhd::diskType": "fixed" or "dynamic", without regard to case
    std::uint64_t vmdkSectors = 0;     // "Vmdk::size", 0 when not set
    std::string vmdkCreateType = "monolithicSparse"; // "Vmdk::createType"
    int vmdkHardwareVersion = 4;       // "Vmdk::hwVersion"
    std::string vmdkAdapterType = "ide"; // "Vmdk::adapterType"
};

// The values of the settings store; defaults for what is not set (also
// without a store).
VirtualDiskCreateSettings readVirtualDiskCreateSettings(const Utilities::ConfigurationRef& store);

// Opens a VHD or VMDK file, told apart by its content (a damaged one by its
// name's ending); open mode as the disks take it (1 read only, else read and
// write).
XVirtualDiskErrorRef openVirtualDisk(const std::string& path, std::int32_t openMode,
                                     std::unique_ptr<VirtualDisk>& disk);

// Creates a new disk file, of the kind its name ends in (".vhd", ".avhd",
// ".vh" or ".vmdk", any case), open for writing. Its size is the size
// setting of that kind when set, else totalSectors. Never replaces a file.
XVirtualDiskErrorRef createVirtualDisk(const std::string& path, std::uint64_t totalSectors,
                                       const VirtualDiskCreateSettings& settings, std::unique_ptr<VirtualDisk>& disk);

// Opens a file of the Rvm family (".rvm", ".irvm", ".zmi"), or else a VHD or
// VMDK file as openVirtualDisk does.
XVirtualDiskErrorRef openImageFileDisk(const std::string& path, std::int32_t openMode,
                                       std::unique_ptr<VirtualDisk>& disk);

// The virtual disks the settings name: each file of "DiskManager::virtualDisk"
// opened, each of "DiskManager::createVirtualDisk" created (its size from the
// settings), numbered one above the larger of 49 and the largest id among
// the disk manager's virtual drives, presented as a drive, mounted by the
// disk mounter and, when mounted, added to the disk manager. Throws the
// XVirtualDiskError of a file that cannot be opened or created.
void addVirtualDisksFromSettings(Corvane::CorvaneMgr& manager);

} // namespace Tovra::Disk
