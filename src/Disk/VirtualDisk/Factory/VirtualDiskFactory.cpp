#include "Disk/VirtualDisk/Factory/VirtualDiskFactory.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Disk/VirtualDisk/File/VirtualDiskResult.h"
#include "Disk/VirtualDisk/Rvm/DiskDriveRvm.h"
#include "Disk/VirtualDisk/Vhd/DiskDriveVhd.h"
#include "Disk/VirtualDisk/Vmdk/DiskDriveVmdk.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace Tovra::Disk {

namespace {

bool endsWithIgnoringCase(const std::string& text, const char* suffix)
{
    const std::string tail(suffix);
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    }
    return true;
}

bool isVhdName(const std::string& path)
{
    return endsWithIgnoringCase(path, ".vhd") || endsWithIgnoringCase(path, ".avhd") ||
           endsWithIgnoringCase(path, ".vh");
}

} // namespace

bool isVhdFile(const std::string& name)
{
    Core::TraceScope scope("isVhdFile");
    // A name that does not open is asked about, not raised for.
    if (VirtualDiskFile probe; !probe.open(name, VirtualDiskFile::Mode::read))
        return false;
    try {
        VhdFile file;
        file.open(name, false);
        return true;
    } catch (const VirtualDiskFault&) {
        return false;
    }
}

bool isVmdkFile(const std::string& name)
{
    Core::TraceScope scope("isVmdkFile");
    VirtualDiskFile file;
    if (!file.open(name, VirtualDiskFile::Mode::read))
        return false;
    std::uint64_t size = 0;
    if (!file.getSize(size))
        return false;
    std::uint8_t first[Vmdk::kSectorSize] = {};
    std::size_t got = 0;
    if (!file.readSomeAt(0, first, sizeof first, got))
        return false;
    VmdkSparseHeader header;
    if (got == sizeof first && parseVmdkSparseHeader(first, header))
        return checkVmdkSparseHeader(header, size / Vmdk::kSectorSize).empty();
    if (size > Vmdk::kMaxDescriptorBytes)
        return false;
    std::string text(size, '\0');
    VmdkDescriptor descriptor;
    std::string reason;
    return file.readAt(0, text.data(), text.size()) && parseVmdkDescriptor(text, descriptor, reason);
}

VirtualDiskCreateSettings readVirtualDiskCreateSettings(const Utilities::ConfigurationRef& store)
{
    VirtualDiskCreateSettings settings;
    if (!store)
        return settings;
    settings.vhdSectors = store.getUInt64("Vhd::size", 0);
    settings.vhdType = store.getString("Vhd::diskType", settings.vhdType);
    settings.vmdkSectors = store.getUInt64("Vmdk::size", 0);
    settings.vmdkCreateType = store.getString("Vmdk::createType", settings.vmdkCreateType);
    settings.vmdkHardwareVersion = store.getInt("Vmdk::hwVersion", settings.vmdkHardwareVersion);
    settings.vmdkAdapterType = store.getString("Vmdk::adapterType", settings.vmdkAdapterType);
    return settings;
}

XVirtualDiskErrorRef openVirtualDisk(const std::string& path, std::int32_t openMode, std::unique_ptr<VirtualDisk>& disk)
{
    Core::TraceScope scope("openVirtualDisk");
    // By content; a damaged file by its name, so that its fault is named.
    std::unique_ptr<VirtualDisk> made;
    if (isVhdFile(path)) {
        made = std::make_unique<DiskDriveVhd>();
    } else if (isVmdkFile(path)) {
        made = std::make_unique<DiskDriveVmdk>();
    } else if (isVhdName(path)) {
        made = std::make_unique<DiskDriveVhd>();
    } else if (endsWithIgnoringCase(path, ".vmdk")) {
        made = std::make_unique<DiskDriveVmdk>();
    } else {
        return virtualDiskResult([&] {
            if (virtualDiskFileExists(path))
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kInvalidFile,
                                      path + " (neither a VHD nor a VMDK file)");
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kFileNotOpened, path);
        });
    }
    XVirtualDiskErrorRef error = made->open(path, openMode, nullptr);
    if (!error)
        disk = std::move(made);
    return error;
}

XVirtualDiskErrorRef createVirtualDisk(const std::string& path, std::uint64_t totalSectors,
                                       const VirtualDiskCreateSettings& settings, std::unique_ptr<VirtualDisk>& disk)
{
    Core::TraceScope scope("createVirtualDisk");
    if (isVhdName(path)) {
        std::string type;
        for (char c : settings.vhdType)
            type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (type != "fixed" && type != "dynamic")
            return virtualDiskResult(
                [&] { raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kInvalidDiskType, settings.vhdType); });
        auto vhd = std::make_unique<DiskDriveVhd>();
        VhdFile::CreateOptions options;
        options.totalSectors = settings.vhdSectors != 0 ? settings.vhdSectors : totalSectors;
        options.dynamic = type == "dynamic";
        XVirtualDiskErrorRef error = vhd->create(path, options);
        if (!error)
            disk = std::move(vhd);
        return error;
    }
    if (endsWithIgnoringCase(path, ".vmdk")) {
        auto vmdk = std::make_unique<DiskDriveVmdk>();
        VmdkFile::CreateOptions options;
        options.totalSectors = settings.vmdkSectors != 0 ? settings.vmdkSectors : totalSectors;
        options.createType = settings.vmdkCreateType;
        options.hwVersion = settings.vmdkHardwareVersion;
        options.adapterType = settings.vmdkAdapterType;
        XVirtualDiskErrorRef error = vmdk->create(path, options);
        if (!error)
            disk = std::move(vmdk);
        return error;
    }
    return virtualDiskResult([&] { raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kInvalidDiskType, path); });
}

XVirtualDiskErrorRef openImageFileDisk(const std::string& path, std::int32_t openMode,
                                       std::unique_ptr<VirtualDisk>& disk)
{
    if (endsWithIgnoringCase(path, ".rvm") || endsWithIgnoringCase(path, ".irvm") ||
        endsWithIgnoringCase(path, ".zmi")) {
        auto rvm = std::make_unique<DiskDriveRvm>();
        XVirtualDiskErrorRef error = rvm->open(path, openMode, nullptr);
        if (!error)
            disk = std::move(rvm);
        return error;
    }
    return openVirtualDisk(path, openMode, disk);
}

namespace {

std::vector<std::string> commaList(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

void raiseIfError(const XVirtualDiskErrorRef& error)
{
    if (error)
        throw *error;
}

} // namespace

void addVirtualDisksFromSettings(Corvane::CorvaneMgr& manager)
{
    Core::TraceScope scope("addVirtualDisksFromSettings");
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(manager.getObjectByName("ConfigurationServer"));
    auto* disks = dynamic_cast<DiskManager*>(manager.getObjectByName("DiskManager"));
    if (settings == nullptr || disks == nullptr)
        return;
    const std::vector<std::string> opened = commaList(settings->getString("DiskManager::virtualDisk", ""));
    const std::vector<std::string> created = commaList(settings->getString("DiskManager::createVirtualDisk", ""));
    if (opened.empty() && created.empty())
        return;
    const VirtualDiskCreateSettings createSettings = readVirtualDiskCreateSettings(settings->getConfiguration());
    auto* mounter = dynamic_cast<DiskMounter*>(manager.getObjectByName("DiskMounter"));

    auto add = [&](std::unique_ptr<VirtualDisk> disk) {
        std::int32_t largest = 49;
        for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
            const DiskDriveRef drive = disks->getFixedDrive(i);
            if (dynamic_cast<DiskDriveVirtual*>(drive.get()) != nullptr)
                largest = std::max(largest, drive->getUserInterfaceId());
        }
        auto drive = std::make_shared<DiskDriveVirtual>(std::move(disk), largest + 1, std::nullopt, std::nullopt);
        if (mounter != nullptr && mounter->mount(drive, false, 0, nullptr))
            disks->addDrive(drive);
    };
    for (const std::string& path : opened) {
        std::unique_ptr<VirtualDisk> disk;
        raiseIfError(openImageFileDisk(path, 0, disk));
        add(std::move(disk));
    }
    for (const std::string& path : created) {
        std::unique_ptr<VirtualDisk> disk;
        raiseIfError(createVirtualDisk(path, 0, createSettings, disk));
        add(std::move(disk));
    }
}

} // namespace Tovra::Disk
