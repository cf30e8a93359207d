// lvm2 over loop devices for the tests: an image attached with its
// partitions (partx), and lvm2 commands run with a private configuration
// that sees only the devices named.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace LvmTest {

// Runs a command line; standard output and error, and the exit code in code.
inline std::string shell(const std::string& command, int* code = nullptr)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        if (code != nullptr) {
            *code = -1;
        }
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (code != nullptr) {
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

// Root, lvm2, losetup and partx.
inline bool haveLvmTools()
{
    int code = 0;
    shell("command -v pvcreate && command -v losetup && command -v partx", &code);
    return code == 0 && ::geteuid() == 0;
}

class LoopDisk {
public:
    // Of 512-byte sectors unless sector says otherwise. With needed, only
    // that partition must be added (partx cannot add the one-sector view of
    // an extended partition of 4096-byte sectors, which no test reads).
    explicit LoopDisk(const std::filesystem::path& image, std::uint64_t sector = 512, int needed = 0)
    {
        int code = 0;
        const std::string out =
            shell("losetup -f --show -b " + std::to_string(sector) + " '" + image.string() + "'", &code);
        if (code != 0 || out.rfind("/dev/loop", 0) != 0) {
            return;
        }
        mDevice = out.substr(0, out.find('\n'));
        shell("partx -d " + mDevice);
        shell("partx -a " + mDevice, &code);
        if (needed > 0 ? !std::filesystem::exists(partition(needed)) : code != 0) {
            detach();
        }
    }
    ~LoopDisk() { detach(); }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool attached() const { return !mDevice.empty(); }
    const std::string& device() const { return mDevice; }
    std::string partition(int number) const { return mDevice + "p" + std::to_string(number); }
    void detach()
    {
        if (!mDevice.empty()) {
            shell("partx -d " + mDevice);
            shell("losetup -d " + mDevice);
            mDevice.clear();
        }
    }

private:
    std::string mDevice;
};

// An lvm2 command with the configuration in folder/lvm, which accepts only
// the devices; quiet drops its standard error.
inline std::string lvm(const std::filesystem::path& folder, const std::string& command,
                       const std::vector<std::string>& devices, int* code = nullptr, bool quiet = false)
{
    const std::filesystem::path dir = folder / "lvm";
    std::filesystem::create_directories(dir / "lock");
    std::string accept;
    for (const std::string& device : devices) {
        accept += "\"a|^" + device + "$|\", ";
    }
    std::ofstream(dir / "lvm.conf") << "devices {\n filter = [ " << accept << "\"r|.*|\" ]\n global_filter = [ "
                                    << accept << "\"r|.*|\" ]\n use_devicesfile = 0\n"
                                    << " obtain_device_list_from_udev = 0\n}\nglobal { locking_dir = \""
                                    << (dir / "lock").string() << "\" }\n"
                                    << "activation { udev_sync = 0 udev_rules = 0 monitoring = 0 }\n"
                                    << "backup { backup = 0 archive = 0 }\n";
    return shell("{ LVM_SYSTEM_DIR='" + dir.string() + "' " + command + " 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-" +
                     (quiet ? " 2>/dev/null; }" : "; }"),
                 code);
}

// The first sector on the disk of each logical volume's single segment in
// group vg, whose physical volume is device at pvStart; extent in sectors.
inline std::map<std::string, std::uint64_t> volumeStarts(const std::filesystem::path& folder,
                                                         const std::string& device, std::uint64_t pvStart,
                                                         const std::string& vg, std::uint64_t extent)
{
    std::map<std::string, std::uint64_t> starts;
    const std::string pe =
        lvm(folder, "pvs --noheadings -o pe_start --units s --nosuffix " + device, {device}, nullptr, true);
    if (pe.find_first_of("0123456789") == std::string::npos) {
        return starts;
    }
    const std::uint64_t peStart = std::stoull(pe);
    std::istringstream lines(
        lvm(folder, "lvs --noheadings --separator ';' -o lv_name,seg_pe_ranges " + vg, {device}, nullptr, true));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t semi = line.find(';');
        const std::size_t colon = line.rfind(':');
        const std::size_t first = line.find_first_not_of(' ');
        if (semi == std::string::npos || colon == std::string::npos || first >= semi) {
            continue;
        }
        starts[line.substr(first, semi - first)] = pvStart + peStart + std::stoull(line.substr(colon + 1)) * extent;
    }
    return starts;
}

} // namespace LvmTest
