// The abort report: the text that describes an error together with the
// state of the engine at that moment.
#pragma once

#include <cstdint>
#include <span>
#include <iosfwd>
#include <string>

namespace Tovra {

class deviceCommand;

// The header: date, error number and message, version, OS version, the
// command line (secrets masked) and the active switches.
void writeAbortReportHeader(std::ostream& out, std::uint16_t errorNumber, const char* text);

// The heap section of the abort report.
std::ostream& writeHeapReport(std::ostream& out);

// The whole report between two rule lines. When outputFileName is given,
// "Details output to file: <name>" is shown afterwards.
void writeAbortReport(std::ostream& out, std::uint16_t errorNumber, const char* text, const char* outputFileName,
                      bool requestCrashDump);

// One switch of the command line as the report shows it: only its ASCII
// characters, the user information of every URL and the value of every
// password switch replaced by "*****".
std::string maskSwitchForReport(const std::string& switchText);

// The image device section ("Image Devices"): the drives of the file, CD/DVD
// and tape devices.
void DumpImageDeviceDetails(std::ostream& out);
// The device's drive list, one block of lines per drive.
void DumpDrives(std::ostream& out, deviceCommand& device);

// Whether the abort report may still be written beside fileName: false when
// the name has no full path, or lies on a fixed disk's volume that no volume
// container holds any more (a fixed drive that is a folder of the host is
// never gone).
bool isPathStillValid(const char* fileName);

// Releases the image files the clone engine's two points hold open on a
// volume and the volumes mounted with the program's own filesystem code, so
// that the report file can be written beside them.
void releaseOpenImageFiles();

// Makes every GError built from now on compose its report with the header
// and the full report above.
void installAbortReportHooks() noexcept;

// One option of the settings file as the "Active Switches" section lists it.
struct ActiveOption {
    std::uint32_t displayId; // its name's message
    bool on;
};
// The "Active Switches" section of the abort report: every option that is
// on but the two default entries, or the line that none is.
void writeActiveSwitches(std::ostream& report, std::span<const ActiveOption> options);

} // namespace Tovra
