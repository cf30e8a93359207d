// The machine the stand-in presents: its drives, volumes, firmware variables
// and Windows version, read from the file named by TOVRA_MACHINE or taken
// from the host. The format is described in the README ("Machine description").
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tovra::Platform {

// A machine description that cannot be read or is malformed. line() is 0
// when the fault is not on one line (the file cannot be opened, for example).
class MachineDescriptionError : public std::runtime_error {
public:
    MachineDescriptionError(std::string file, unsigned line, std::string reason);

    const std::string& file() const noexcept { return file_; }
    unsigned line() const noexcept { return line_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string file_;
    unsigned line_;
    std::string reason_;
};

// What the version calls report.
struct WindowsProfile {
    DWORD majorVersion = 10;
    DWORD minorVersion = 0;
    DWORD buildNumber = 19045;
    DWORD platformId = 2;        // 0 Win32s, 1 Windows 9x, 2 NT
    std::string servicePack;     // the service-pack text, empty for none
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
    WORD suiteMask = 0x0100;     // single-user terminal services, as a desktop reports
    BYTE productType = 1;        // 1 workstation, 2 domain controller, 3 server
    bool windowsPE = false;      // the MiniNT key exists
};

// A numbered device: \\.\PhysicalDriveN, \\.\CdRomN, \\.\TapeN or the floppy drive
// \\.\GLOBALROOT\Device\FloppyN.
// The disc of an optical drive on an image file: a finished disc (read
// only), or a recordable one the file holds (blank while it is empty).
enum class OpticalMedium { Finished, CdR, DvdPlusRw };

struct NumberedDevice {
    DWORD number = 0;
    std::string hostPath;        // block device or image file
    DWORD sectorSize = 0;        // of an image file; 0: 512 (block devices tell their own)
    OpticalMedium medium = OpticalMedium::Finished; // of an optical drive
    std::int64_t discBlocks = -1;           // a recorder's disc size; -1: the medium's
    std::vector<std::string> moreDiscs;     // put in, in turn, at each eject
};

struct Volume {
    char letter = 0;             // 'A'..'Z', 0 for a volume without a drive letter
    std::string directory;       // where its files are, empty when not reachable by path
    std::string device;          // block device or image file, empty when none
    GUID guid{};                 // its volume name is made from this
};

enum class DeviceKind { File, PhysicalDrive, OpticalDrive, TapeDrive, Volume, FloppyDrive, UsbController, UsbHub, PciScanDriver, NamedPipe };

struct ResolvedPath {
    DeviceKind kind = DeviceKind::File;
    std::string hostPath;
    DWORD number = 0;            // of a physical, floppy, optical or tape drive
    DWORD sectorSize = 0;        // of an image file drive; 0: 512
};

class Machine {
public:
    // An empty machine: no drives, no volumes, the default Windows profile.
    Machine() = default;

    // The process-wide machine: loaded on first use from TOVRA_MACHINE, or the
    // host when that is unset or empty. Throws MachineDescriptionError when the
    // description is bad (and tries again on the next call).
    static std::shared_ptr<const Machine> current();
    // Replaces the process-wide machine (tests); callers holding the old one keep it.
    static void install(Machine machine);
    // Forgets the process-wide machine; the next current() loads it afresh.
    static void reset();

    static Machine load(const std::string& path);
    // Parses description text; relative paths are taken from baseDirectory.
    static Machine parse(std::string_view text, const std::string& sourceName, const std::string& baseDirectory);
    // The host: whole-disk block devices listed under sysRoot/block (without
    // loop, ram, zram and floppy devices; sr devices are the optical drives),
    // named below devRoot, and drive C: on the root directory.
    static Machine host(const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

    const std::string& source() const noexcept { return source_; }   // empty for the host
    const std::vector<NumberedDevice>& physicalDrives() const noexcept { return physicalDrives_; }
    const std::vector<NumberedDevice>& opticalDrives() const noexcept { return opticalDrives_; }
    const std::vector<NumberedDevice>& tapeDrives() const noexcept { return tapeDrives_; }
    const std::vector<NumberedDevice>& floppyDrives() const noexcept { return floppyDrives_; }
    const std::vector<Volume>& volumes() const noexcept { return volumes_; }
    // The folder holding the firmware variables, one file per variable named
    // "<name>-<guid>"; empty when the machine keeps none.
    const std::string& firmwareVariables() const noexcept { return firmwareVariables_; }
    const WindowsProfile& windows() const noexcept { return windows_; }
    // The folder laid out as /sys/bus/usb/devices that holds the machine's
    // USB topology; empty for a machine without USB.
    const std::string& usbDevices() const noexcept { return usbDevices_; }
    // The folder laid out as /sys/bus/pci/devices whose configuration files
    // the PCI-scan driver's device reads; empty for a machine without it.
    const std::string& pciDevices() const noexcept { return pciDevices_; }
    // The folder whose FIFOs are the named pipes "\\.\pipe\<name>"; empty
    // for a machine without them.
    const std::string& namedPipes() const noexcept { return namedPipes_; }

    // Building a machine in code; each returns false for a number, letter or
    // GUID already present.
    bool addPhysicalDrive(DWORD number, std::string hostPath);
    // discBlocks: a recorder's disc size (-1 the medium's); moreDiscs are put
    // in, in turn, at each eject.
    bool addOpticalDrive(DWORD number, std::string hostPath, OpticalMedium medium = OpticalMedium::Finished,
                         std::int64_t discBlocks = -1, std::vector<std::string> moreDiscs = {});
    bool addTapeDrive(DWORD number, std::string hostPath);
    // sectorSize: bytes per sector of an image file (0: 512).
    bool addPhysicalDrive(DWORD number, std::string hostPath, DWORD sectorSize);
    bool addFloppyDrive(DWORD number, std::string hostPath);
    // Drops a drive (tests of drives that go away); false when there is none.
    bool removePhysicalDrive(DWORD number);
    bool addVolume(Volume volume);
    // Gives the volume the letter (0: none); false when there is no such
    // volume or another volume has the letter.
    bool setVolumeLetter(const GUID& guid, char letter);
    void setFirmwareVariables(std::string directory) { firmwareVariables_ = std::move(directory); }
    void setWindows(const WindowsProfile& profile) { windows_ = profile; }
    void setUsbDevices(std::string directory) { usbDevices_ = std::move(directory); }
    void setPciDevices(std::string directory) { pciDevices_ = std::move(directory); }
    void setNamedPipes(std::string directory) { namedPipes_ = std::move(directory); }

    std::optional<std::string> physicalDrivePath(DWORD number) const;
    std::optional<std::string> opticalDrivePath(DWORD number) const;
    std::optional<std::string> tapeDrivePath(DWORD number) const;
    std::optional<std::string> floppyDrivePath(DWORD number) const;
    const NumberedDevice* physicalDrive(DWORD number) const;
    const Volume* volumeForLetter(char letter) const;
    const Volume* volumeForGuid(const GUID& guid) const;

    // A path on a drive letter ("C:\images\a.tov", "c:/x", "\\?\C:\x") as a host
    // path. "." and ".." are resolved and never climb above the drive's
    // directory. A path without a drive letter but rooted ("\x") is on C:; a
    // relative one stays relative. Empty when the letter has no directory or
    // the path is no drive path.
    std::optional<std::string> hostPathFor(std::string_view windowsPath) const;
    std::optional<std::string> hostPathFor(std::u16string_view windowsPath) const;

    // Any name the stand-in can open: drive paths as above, "\\.\PhysicalDriveN",
    // "\\.\GLOBALROOT\Device\FloppyN",
    // "\\.\CdRomN", "\\.\TapeN", "\\.\C:" (the volume device),
    // "\\?\Volume{guid}" (the device) and "\\?\Volume{guid}\dir\file",
    // "\\.\pipe\<name>" (the FIFO <name> in the named-pipe folder),
    // "\\.\HCDN" (USB host controller N, from 0 in bus order) and the hubs
    // "\\.\USB#HUB#<name>" (<name> as in the USB folder).
    // Empty for names this machine does not have.
    std::optional<ResolvedPath> resolve(std::string_view windowsPath) const;
    std::optional<ResolvedPath> resolve(std::u16string_view windowsPath) const;

private:
    std::string source_;
    std::vector<NumberedDevice> physicalDrives_;
    std::vector<NumberedDevice> opticalDrives_;
    std::vector<NumberedDevice> tapeDrives_;
    std::vector<NumberedDevice> floppyDrives_;
    std::vector<Volume> volumes_;
    std::string firmwareVariables_;
    std::string usbDevices_;
    std::string pciDevices_;
    std::string namedPipes_;
    WindowsProfile windows_;
};

// "\\?\Volume{guid}\" for a volume.
std::string volumeName(const Volume& volume);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case.
std::string guidToText(const GUID& guid);
// Parses the braced (or bare) text form; empty on bad text.
std::optional<GUID> guidFromText(std::string_view text);

}
