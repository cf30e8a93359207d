#include "Platform/DeviceIdentity.h"

#include "Platform/DiskIo.h"
#include "Platform/Machine.h"

#include <cstdio>
#include <cstdlib>
#include <sys/sysmacros.h>

namespace Tovra::Platform::detail {

namespace {

// Loop devices over loop devices end here.
constexpr int kMostLayers = 8;

std::string sysfsNode(dev_t device)
{
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

DeviceIdentity identityOf(const struct stat& st, int layers);

DeviceIdentity blockIdentity(dev_t device, int layers)
{
    const DeviceIdentity plain{true, device, 0, 0};
    if (layers >= kMostLayers)
        return plain;
    const std::string node = sysfsNode(device);
    if (!readSysfsLine(node + "/partition").empty()) {
        const std::optional<BlockPartition> partition = blockPartitionOf(device);
        if (!partition)
            return plain;
        DeviceIdentity disk = blockIdentity(partition->disk, layers + 1);
        if (disk.partition != 0)
            return plain;
        disk.partition = partition->number;
        return disk;
    }
    // A loop device is the file it reads; one whose file went, or that reads
    // only a stretch of it, is itself.
    const std::string backing = readSysfsLine(node + "/loop/backing_file");
    for (const char* bound : {"/loop/offset", "/loop/sizelimit"}) {
        const std::string value = readSysfsLine(node + bound);
        if (!value.empty() && value != "0")
            return plain;
    }
    struct stat file {};
    if (backing.empty() || ::stat(backing.c_str(), &file) != 0)
        return plain;
    const DeviceIdentity under = identityOf(file, layers + 1);
    return under.partition == 0 ? under : plain;
}

DeviceIdentity identityOf(const struct stat& st, int layers)
{
    if (S_ISBLK(st.st_mode))
        return blockIdentity(st.st_rdev, layers);
    return {false, st.st_dev, st.st_ino, 0};
}

} // namespace

DeviceIdentity identityOf(const struct stat& st)
{
    return identityOf(st, 0);
}

std::optional<BlockPartition> blockPartitionOf(dev_t device)
{
    const std::string node = sysfsNode(device);
    const std::string number = readSysfsLine(node + "/partition");
    unsigned parentMajor = 0, parentMinor = 0;
    char tail = 0;
    const DWORD partition = static_cast<DWORD>(std::strtoul(number.c_str(), nullptr, 10));
    if (number.empty() || partition == 0 ||
        std::sscanf(readSysfsLine(node + "/../dev").c_str(), "%u:%u%c", &parentMajor, &parentMinor, &tail) != 2)
        return std::nullopt;
    return BlockPartition{partition, makedev(parentMajor, parentMinor)};
}

std::string loopBackingFile(dev_t device)
{
    const std::string backing = readSysfsLine(sysfsNode(device) + "/loop/backing_file");
    struct stat file {};
    return !backing.empty() && ::stat(backing.c_str(), &file) == 0 ? backing : std::string();
}

std::optional<DeviceIdentity> identityOfPath(const std::string& hostPath)
{
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<DriveOfDevice> physicalDriveOf(const Machine& machine, const DeviceIdentity& identity)
{
    std::optional<DriveOfDevice> found;
    for (const auto& disk : machine.physicalDrives()) {
        if (found && found->number < disk.number)
            continue;
        const std::optional<DeviceIdentity> drive = identityOfPath(disk.hostPath);
        if (drive && drive->partition == 0 && drive->sameWhole(identity))
            found = DriveOfDevice{disk.number, identity.partition};
    }
    return found;
}

} // namespace Tovra::Platform::detail
