#include "tovra/src/core/TargetDevice/CdDeviceCommand.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "OpticalMedia/CdLibrary/CdrLib.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/MessageIds/TapeMessageIds.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <strings.h>

namespace Tovra {

namespace {

constexpr const char* kClassName = "cdDeviceCommand";

} // namespace

bool& cdBusy()
{
    static bool busy = false;
    return busy;
}

cdDeviceCommand::cdDeviceCommand(ClonePoint* source, ClonePoint* destination)
    : source_(source), destination_(destination)
{
}

I_CdDrive& cdDeviceCommand::cdDriveOrNull()
{
    if (!drive_)
        raiseInternalError(10501, "NULL cdDrive");
    return *drive_;
}

bool cdDeviceCommand::DoOpen(const std::string&, int, bool)
{
    Core::TraceScope scope(kClassName, "DoOpen");
    const auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    defaultDriveNumber_ = settings != nullptr ? settings->get(Utilities::Keys::kDefaultCDDriveNo)
                                              : Utilities::Keys::kDefaultCDDriveNo.defaultValue();
    drive_.reset();
    driveNumber_ = -1;
    // Disc reading and writing come with the optical library; until then no
    // drive can serve the name.
    raiseUsageError(static_cast<int>(TXT_CD_R_INVALID_DRIVE));
}

bool cdDeviceCommand::Close()
{
    return true;
}

std::int64_t cdDeviceCommand::Lseek(std::int64_t, int)
{
    return -1;
}

std::int32_t cdDeviceCommand::Read(void*, std::uint32_t)
{
    return 0;
}

std::int32_t cdDeviceCommand::Write(const void*, std::uint32_t)
{
    cdDriveOrNull();
    return -1;
}

void cdDeviceCommand::StartDriveEnumeration(bool writersOnly)
{
    drives_.clear();
    cursor_ = 0;
    const int count = CDRLIB_GetDriveCount();
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<I_CdDrive> drive = CDRLIB_GetNewICdDrive(i);
        if (!drive)
            break;
        const bool writer = drive->isWriter();
        if (writersOnly && !writer)
            continue;
        DriveInfo info;
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.keys[0], kDriveInfoText, "@CD-R%d", i + 1);
        info.keyCount = 1;
        std::snprintf(info.path, kDriveInfoText, "%s", info.keys[0]);
        const std::string desc = std::string(info.path) + " " + drive->identification() + " " + drive->revision();
        std::snprintf(info.desc, kDriveInfoText, "%s", desc.c_str());
        info.type = writer ? 7 : 3;
        drives_.push_back(info);
    }
}

bool cdDeviceCommand::GetNextDrive(DriveInfo& info)
{
    if (cursor_ >= drives_.size())
        return false;
    info = drives_[cursor_++];
    return true;
}

bool cdDeviceCommand::GetDriveInfo(const std::string& name, DriveInfo& info)
{
    if (drives_.empty())
        StartDriveEnumeration(false);
    for (const DriveInfo& drive : drives_) {
        for (std::uint64_t k = 0; k < drive.keyCount; ++k) {
            if (strcasecmp(drive.keys[k], name.c_str()) == 0) {
                info = drive;
                return true;
            }
        }
    }
    return false;
}

void dumpCdDiagnostics(std::ostream& report, ClonePoint*, ClonePoint*)
{
    if (!cdBusy())
        return;
    const std::uint32_t version = CDRLIB_GetVersion();
    report << "CD-R library version " << ((version >> 16) & 0xFF) << "-" << ((version >> 8) & 0xFF) << "-"
           << (version & 0xFF) << "   \n";
}

} // namespace Tovra
