/*
 * Finds who else uses a block device by reading sysfs, the mount table and the open descriptors of
 * other processes under /proc. blockDeviceUses turns a path into a list of watched device numbers,
 * and mounts and open files are then matched against that list by number, so a device is found
 * whatever path it was reached by. Mounts and holders are read once, while open descriptors are
 * scanned again for a short while as long as some are found. What cannot be read is left out of
 * the result without an error.
 */
#include "Platform/DeviceUsers.h"

#include "Platform/DiskIo.h"
#include "Platform/Machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace Tovra::Platform {

namespace {

// One device looked at: the disk itself or one of its partitions.
struct Watched {
    // The key that mounts and open files are compared with; names serve for display.
    dev_t number = 0;
    std::string name; // its sysfs name: "loop0p1"
    // Set at most on the first entry of a list, the device the caller asked about.
    bool wholeDisk = false;
};

std::string sysfsNode(dev_t device)
{
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string devicePath(const Watched& watched)
{
    return "/dev/" + watched.name;
}

// The link under /sys/dev/block leads to the kernel's directory for the device, whose last part is
// the name used in /dev. If it cannot be resolved, the text "major:minor" stands in, so the name
// is not empty.
std::string sysfsName(dev_t device)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(sysfsNode(device), error);
    return error ? std::to_string(major(device)) + ":" + std::to_string(minor(device)) : target.filename().string();
}

bool parseDeviceNumber(const std::string& text, dev_t& number)
{
    unsigned deviceMajor = 0, deviceMinor = 0;
    char tail = 0;
    // The %c catches trailing text: "7:1" converts two fields and passes, while "7:1x" converts
    // three and "7" only one, and both are refused. On refusal number keeps its old value.
    if (std::sscanf(text.c_str(), "%u:%u%c", &deviceMajor, &deviceMinor, &tail) != 2)
        return false;
    number = makedev(deviceMajor, deviceMinor);
    return true;
}

// The device and, for a whole disk, its partitions that meet the range.
std::vector<Watched> watchedDevices(dev_t device, std::uint64_t offset, std::uint64_t length)
{
    std::vector<Watched> list;
    const std::string node = sysfsNode(device);
    // sysfs gives a "partition" file to partitions only, so a non-empty line tells a partition
    // from a whole disk.
    const bool partition = !detail::readSysfsLine(node + "/partition").empty();
    // The device asked for is listed whatever the range; only its partitions are filtered by it.
    list.push_back({device, sysfsName(device), !partition});
    if (partition)
        return list;
    std::error_code error;
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception. The directory also holds entries such as "queue", which the test for a partition
    // file drops.
    for (const auto& entry : std::filesystem::directory_iterator(node + "/", error)) {
        const std::string path = entry.path().string();
        if (detail::readSysfsLine(path + "/partition").empty())
            continue;
        dev_t number = 0;
        if (!parseDeviceNumber(detail::readSysfsLine(path + "/dev"), number))
            continue;
        // sysfs counts start and size in units of 512 bytes even on disks with larger sectors, so
        // a start of 2048 is byte 1048576.
        const std::uint64_t start = std::strtoull(detail::readSysfsLine(path + "/start").c_str(), nullptr, 10) * 512;
        const std::uint64_t size = std::strtoull(detail::readSysfsLine(path + "/size").c_str(), nullptr, 10) * 512;
        // Both ranges exclude their end. A partition covering 1 MiB up to 3 MiB is dropped for an
        // offset of 3 MiB, because start + size equals the offset, but kept for an offset one byte
        // lower.
        if (length != 0 && (start >= offset + length || start + size <= offset))
            continue;
        list.push_back({number, entry.path().filename().string(), false});
    }
    return list;
}

// The pointer leads into the caller's vector, so it holds only while that vector is neither
// changed nor destroyed.
const Watched* findWatched(const std::vector<Watched>& watched, dev_t number)
{
    const auto found =
        std::find_if(watched.begin(), watched.end(), [&](const Watched& w) { return w.number == number; });
    return found != watched.end() ? &*found : nullptr;
}

// A mount point as mountinfo writes it: space, tab, newline and backslash
// as octal escapes.
std::string unescape(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs three octal digits after the backslash: "a\040b" becomes "a b", since
        // octal 040 is 32. A backslash without them is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            plain.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// Compares whole options between commas, so "ro" is not found in "errors=remount-ro".
bool hasOption(const std::string& options, const std::string& wanted)
{
    std::istringstream list(options);
    std::string option;
    while (std::getline(list, option, ','))
        if (option == wanted)
            return true;
    return false;
}

void addMounts(const std::vector<Watched>& watched, std::vector<DeviceUse>& uses)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point, options;
        if (!(fields >> id >> parent >> number >> root >> point >> options))
            continue;
        dev_t device = 0;
        if (!parseDeviceNumber(number, device))
            continue;
        const Watched* found = findWatched(watched, device);
        if (found == nullptr)
            continue;
        // The super block's options follow the separator.
        std::string field, superOptions;
        // A varying number of optional fields stands between the mount options and the lone "-",
        // so the fields behind it cannot be reached by a fixed position.
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source >> superOptions;
        DeviceUse use;
        use.kind = DeviceUse::Kind::Mounted;
        use.device = devicePath(*found);
        use.wholeDisk = found->wholeDisk;
        use.mountPoint = unescape(point);
        // Either level can forbid writing: a read-only bind mount has "ro" in its own options
        // while the super block may still say "rw".
        use.readOnly = hasOption(options, "ro") || hasOption(superOptions, "ro");
        uses.push_back(std::move(use));
    }
}

void addHolders(const std::vector<Watched>& watched, std::vector<DeviceUse>& uses)
{
    for (const Watched& device : watched) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(sysfsNode(device.number) + "/holders", error)) {
            DeviceUse use;
            use.kind = DeviceUse::Kind::Holder;
            use.device = devicePath(device);
            use.wholeDisk = device.wholeDisk;
            use.holder = entry.path().filename().string();
            uses.push_back(std::move(use));
        }
    }
}

// The flags line of fdinfo is octal: 0100000 has the access mode O_RDONLY and gives true, 0100002
// has O_RDWR and gives false. If the file or the line cannot be read the answer is false, so in
// doubt the process is reported as a writer.
bool openedForReading(const std::string& process, const std::string& fd)
{
    std::ifstream info(process + "/fdinfo/" + fd);
    std::string key;
    while (info >> key) {
        if (key == "flags:") {
            std::string value;
            info >> value;
            return (std::strtoul(value.c_str(), nullptr, 8) & O_ACCMODE) == O_RDONLY;
        }
        // Skips the rest of a line with another key; key is only scratch space here, as the next
        // round overwrites it.
        std::getline(info, key);
    }
    return false;
}

std::vector<DeviceUse> openersOf(const std::vector<Watched>& watched)
{
    std::vector<DeviceUse> uses;
    const std::string self = std::to_string(::getpid());
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return uses;
    while (const dirent* entry = ::readdir(processes)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            pid == self)
            continue;
        const std::string process = "/proc/" + pid;
        DIR* fds = ::opendir((process + "/fd").c_str());
        // Happens when the process has just ended or this user may not look at its descriptors;
        // such a process goes unreported.
        if (fds == nullptr)
            continue;
        std::vector<const Watched*> seen;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat st {};
            // stat follows the fd link to the open file itself. For a device node the device it
            // stands for is in st_rdev; st_dev would name the file system the node lies on.
            if (::stat((process + "/fd/" + fd->d_name).c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
                continue;
            const Watched* found = findWatched(watched, st.st_rdev);
            if (found == nullptr)
                continue;
            const bool reading = openedForReading(process, fd->d_name);
            // One line per device and process, a writer's over a reader's.
            auto same = std::find_if(uses.begin(), uses.end(), [&](const DeviceUse& use) {
                return use.pid == std::atoi(pid.c_str()) && use.device == devicePath(*found);
            });
            if (same != uses.end()) {
                // One writing descriptor is enough to make the line a writer's, and a reading one
                // found later cannot turn it back.
                same->readOnly = same->readOnly && reading;
                continue;
            }
            DeviceUse use;
            use.kind = DeviceUse::Kind::OpenedBy;
            use.device = devicePath(*found);
            use.wholeDisk = found->wholeDisk;
            use.readOnly = reading;
            use.pid = std::atoi(pid.c_str());
            use.process = detail::readSysfsLine(process + "/comm");
            uses.push_back(std::move(use));
        }
        ::closedir(fds);
    }
    ::closedir(processes);
    return uses;
}

} // namespace

std::string describeDeviceUse(const DeviceUse& use)
{
    // OpenedBy leaves the switch for the return at the end, so the function returns a text on
    // every path.
    switch (use.kind) {
    case DeviceUse::Kind::Mounted:
        return use.device + " is mounted " + (use.readOnly ? "read-only" : "read-write") + " on " + use.mountPoint;
    case DeviceUse::Kind::Holder:
        return use.device + " is in use by " + use.holder;
    case DeviceUse::Kind::OpenedBy:
        break;
    }
    return use.device + " is held open" + (use.readOnly ? "" : " for writing") + " by process " +
           std::to_string(use.pid) + (use.process.empty() ? "" : " (" + use.process + ")");
}

std::vector<DeviceUse> blockDeviceUses(const std::string& hostPath, std::uint64_t offset, std::uint64_t length)
{
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    const std::vector<Watched> watched = watchedDevices(st.st_rdev, offset, length);
    std::vector<DeviceUse> uses;
    addMounts(watched, uses);
    addHolders(watched, uses);
    std::vector<DeviceUse> openers = openersOf(watched);
    // The first scan costs no wait if it finds nothing. Otherwise up to five more follow, 40 ms
    // apart, about 200 ms in all, and each replaces the one before, so just the last scan's
    // openers are reported.
    for (int look = 0; look < 5 && !openers.empty(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        openers = openersOf(watched);
    }
    uses.insert(uses.end(), openers.begin(), openers.end());
    return uses;
}

// Yields an empty list when the machine cannot be loaded or has no such drive. A drive backed by
// an image file ends the same way, at the block device test in blockDeviceUses.
std::vector<DeviceUse> physicalDriveUses(DWORD drive, std::uint64_t offset, std::uint64_t length)
{
    std::shared_ptr<const Machine> machine;
    try {
        machine = Machine::current();
    } catch (const std::exception&) {
        return {};
    }
    for (const NumberedDevice& disk : machine->physicalDrives())
        if (disk.number == drive)
            return blockDeviceUses(disk.hostPath, offset, length);
    return {};
}

} // namespace Tovra::Platform
