// The volumes of the Windows boot tests: FAT32 volumes made by mkfs.fat and
// filled with mtools, NTFS volumes made by mkntfs and filled through an
// ntfs-3g FUSE mount; read back by mcopy after fsck.fat -n, or by ntfscat
// after ntfsfix -n.
#pragma once

#include "ImagingRun.h"

#include "TestSupport/HiveFixture.h"
#include "TvRegUpd/BcdElements.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace Tovra::Testing::WindowsBoot {

enum class Volume { Fat32, Ntfs };

inline const char* volumeName(Volume kind)
{
    return kind == Volume::Ntfs ? "Ntfs" : "Fat32";
}

// A host file and where it goes on the volume ("/Boot/BCD").
struct Placed {
    std::filesystem::path local;
    std::string to;
};

// The tools the kind needs are here (an NTFS volume also needs /dev/fuse).
inline bool volumeToolsPresent(Volume kind)
{
    if (kind == Volume::Fat32)
        return shellOk("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mmd");
    return std::filesystem::exists("/dev/fuse") &&
           shellOk("command -v mkntfs && command -v ntfs-3g && command -v fusermount && command -v ntfscat && "
                   "command -v ntfsfix && command -v mountpoint");
}

// The partition image formatted, its boot sector counting the hidden
// sectors in front of it.
inline bool formatVolume(Volume kind, const std::filesystem::path& part, std::uint64_t hidden, const std::string& label,
                         std::string* out)
{
    if (kind == Volume::Fat32)
        return shellOk("mkfs.fat -F 32 -s 1 -h " + std::to_string(hidden) + " " + quoted(part) + " 2>&1", out);
    return shellOk("mkntfs -q -F -Q -H 255 -S 63 -p " + std::to_string(hidden) +
                       (label.empty() ? std::string() : " -L '" + label + "'") + " " + quoted(part) + " 2>&1",
                   out);
}

inline std::string parentOf(const std::string& to)
{
    return to.substr(0, to.rfind('/'));
}

// Puts the files on the volume (their folders made as needed) after the
// paths gone are removed; on NTFS the shell commands ntfs then run in the
// volume's root.
inline bool placeFiles(Volume kind, const std::filesystem::path& part, const std::vector<Placed>& files,
                       const std::vector<std::string>& gone, std::string* out, const std::string& ntfs = {})
{
    std::string script;
    if (kind == Volume::Fat32) {
        const std::string tool = "MTOOLS_SKIP_CHECK=1 ";
        const std::string image = " -i " + quoted(part) + " ";
        script = "true";
        for (const std::string& path : gone)
            script += " && " + tool + "mdel" + image + "'::" + path + "'";
        std::set<std::string> folders;
        for (const Placed& file : files)
            for (std::size_t at = file.to.find('/', 1); at != std::string::npos; at = file.to.find('/', at + 1))
                folders.insert(file.to.substr(0, at));
        for (const std::string& folder : folders)
            script += " && { " + tool + "mmd -D s" + image + "'::" + folder + "' </dev/null 2>/dev/null || true; }";
        for (const Placed& file : files)
            script += " && " + tool + "mcopy -o" + image + quoted(file.local) + " '::" + file.to + "'";
        return shellOk(script + " 2>&1", out);
    }
    const std::filesystem::path mount = part.string() + ".mnt";
    std::filesystem::create_directories(mount);
    std::string inside = "true";
    for (const std::string& path : gone)
        inside += " && rm -f '." + path + "'";
    for (const Placed& file : files)
        inside += " && mkdir -p '." + parentOf(file.to) + "' && cp " + quoted(file.local) + " '." + file.to + "'";
    if (!ntfs.empty())
        inside += " && " + ntfs;
    // ntfs-3g has written everything back once it has ended.
    const std::string m = quoted(mount);
    script = "ntfs-3g -o no_detach " + quoted(part) + " " + m + " & p=$!; for i in $(seq 1200); do mountpoint -q " + m +
             " && break; kill -0 $p 2>/dev/null || break; sleep 0.05; done; if mountpoint -q " + m + "; then (cd " + m +
             " && " + inside + "); r=$?; fusermount -u " + m + "; else r=9; kill $p; fi; wait $p; exit $r";
    return shellOk("{ " + script + "; } 2>&1", out);
}

// The volume checked (fsck.fat -n, ntfsfix -n) and the files copied out
// into the folder as "out-" and their names.
inline bool takeOutFiles(Volume kind, const std::filesystem::path& part, const std::filesystem::path& folder,
                         const std::vector<std::string>& files, std::string* out)
{
    std::string script = kind == Volume::Fat32 ? "fsck.fat -n " + quoted(part) : "ntfsfix -n " + quoted(part);
    for (const std::string& file : files) {
        const std::filesystem::path local = folder / ("out-" + file.substr(file.rfind('/') + 1));
        if (kind == Volume::Fat32)
            script += " && MTOOLS_SKIP_CHECK=1 mcopy -n -i " + quoted(part) + " '::" + file + "' " + quoted(local);
        else
            script += " && ntfscat " + quoted(part) + " '" + file + "' > " + quoted(local);
    }
    return shellOk(script + " 2>&1", out);
}

// A "MountedDevices" record of an MBR partition: signature and byte offset.
inline BcdTest::Bytes mbrData(std::uint32_t signature, std::uint64_t offset)
{
    BcdTest::Bytes b;
    BcdTest::put32(b, signature);
    BcdTest::put64(b, offset);
    return b;
}

// A GUID's 16 bytes in the order Windows stores them.
inline BcdTest::Bytes guidBytes(const std::string& text)
{
    std::string hex;
    for (char c : text)
        if (c != '-')
            hex += c;
    BcdTest::Bytes b;
    for (std::size_t i = 0; i < 32; i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    return b;
}

// A "MountedDevices" record of a GPT partition.
inline BcdTest::Bytes gptRecord(const std::string& partition)
{
    BcdTest::Bytes b = {'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
    BcdTest::putBytes(b, guidBytes(partition));
    return b;
}

// A BCD device element naming a GPT partition (style 0).
inline BcdTest::Bytes gptElement(const std::string& partition, const std::string& disk)
{
    BcdTest::Bytes payload = guidBytes(partition);
    BcdTest::put32(payload, 0);
    BcdTest::put32(payload, 0);
    BcdTest::putBytes(payload, guidBytes(disk));
    payload.resize(payload.size() + 16, 0);
    return BcdTest::element(BcdTest::device(2, payload));
}

inline constexpr const char* kBootManagerObject = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
inline constexpr const char* kLoaderObject = "{6a1c8f00-1b2c-11ee-9a11-0800200c9a66}";

// A BCD store at store (its registry text beside it in text): the boot
// manager on the boot device starting the loader "Windows Test" of
// \Windows on the Windows device; the devices in registry hex.
inline void makeLoaderStore(const std::filesystem::path& store, const std::filesystem::path& text,
                            const std::string& bootDevice, const std::string& windowsDevice, const std::string& loader)
{
    const char* manager = kBootManagerObject;
    const char* windows = kLoaderObject;
    RegistryTest::writeBytes(store.string(), RegistryTest::minimalHive());
    RegistryTest::mergeRegistryText(
        store.string(), text.string(),
        "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
        "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" +
            BcdTest::objectReg(manager, 0x10100002,
                               BcdTest::elementReg(manager, "11000001", bootDevice) +
                                   BcdTest::elementReg(manager, "23000003", std::string("\"") + windows + "\"")) +
            BcdTest::objectReg(windows, 0x10200003,
                               BcdTest::elementReg(windows, "11000001", windowsDevice) +
                                   BcdTest::elementReg(windows, "21000001", windowsDevice) +
                                   BcdTest::elementReg(windows, "12000002", "\"" + loader + "\"") +
                                   BcdTest::elementReg(windows, "12000004", "\"Windows Test\"") +
                                   BcdTest::elementReg(windows, "22000002", "\"\\\\Windows\"")));
}

// The GUID sgdisk names after the label, upper case.
inline std::string sgdiskGuid(const std::vector<std::string>& arguments, const std::string& label)
{
    std::vector<std::string> command = {"sgdisk"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string output = runTool(command).output;
    const std::size_t at = output.find(label);
    EXPECT_NE(at, std::string::npos) << output;
    return at == std::string::npos ? std::string() : output.substr(at + label.size(), 36);
}

// A SYSTEM hive whose "MountedDevices" names drive C: by mounted, and a
// BCD store of one loader object whose device elements hold device.
inline void writeOneDriveHives(const std::filesystem::path& system, const std::filesystem::path& bcd,
                               const BcdTest::Bytes& mounted, const BcdTest::Bytes& device, const char* loader)
{
    RegistryTest::writeBytes(system.string(), RegistryTest::minimalHive());
    RegistryTest::mergeRegistryText(system.string(), system.string() + ".reg",
                                    "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"=" +
                                        BcdTest::regHex(mounted) + "\n\n");
    const std::string element = BcdTest::regHex(device);
    RegistryTest::writeBytes(bcd.string(), RegistryTest::minimalHive());
    RegistryTest::mergeRegistryText(
        bcd.string(), bcd.string() + ".reg",
        "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
        "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n" +
            BcdTest::objectReg(loader, 0x10200003,
                               BcdTest::elementReg(loader, "11000001", element) +
                                   BcdTest::elementReg(loader, "21000001", element) +
                                   BcdTest::elementReg(loader, "22000002", "\"\\\\Windows\"")));
}

} // namespace Tovra::Testing::WindowsBoot
