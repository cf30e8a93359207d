#include "tovra/src/core/Switches/Groups/LayoutNeighbours.h"

#include "tovra/src/core/Switches/Groups/HandlerForms.h"
#include "tovra/src/core/Switches/SwitchFiles.h"

#include "Core/Trace.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace Tovra {

namespace {

constexpr const char* kClassName = "LayoutNeighbours";

std::function<bool()>& virirIzuzProbe()
{
    static std::function<bool()> probe;
    return probe;
}

bool kindOf(const std::string& name, PartitionKind& kind)
{
    static const struct {
        const char* name;
        PartitionKind kind;
    } kKinds[] = {
        {"PRI", PartitionKind::Primary},
        {"LOG", PartitionKind::Logical},
        {"LVM", PartitionKind::Lvm},
        {"DYN", PartitionKind::Dynamic},
    };
    for (const auto& known : kKinds) {
        if (SwitchForms::equalNoCase(name.c_str(), known.name)) {
            kind = known.kind;
            return true;
        }
    }
    return false;
}

bool settingOr(const char* key, bool defaultValue)
{
    const Utilities::ConfigurationRef store = SwitchForms::settings();
    return store ? store.getBool(key, defaultValue) : defaultValue;
}

} // namespace

std::map<int, PartitionKind>& partitionTypeRequests()
{
    static std::map<int, PartitionKind> requests;
    return requests;
}

bool parsePartitionTypes(const char* text)
{
    Core::TraceScope scope(kClassName, "parsePartitionTypes");
    if (text == nullptr)
        return false;
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr)
        return false;
    PartitionKind kind{};
    if (!kindOf(std::string(text, equals), kind))
        return false;

    std::vector<int> partitions;
    const char* item = equals + 1;
    for (;;) {
        const char* end = item + std::strcspn(item, ",");
        std::uint64_t number = 0;
        if (!SwitchForms::wholeNumber(std::string(item, end).c_str(), number) || number < 1 || number > INT32_MAX)
            return false;
        partitions.push_back(static_cast<int>(number));
        if (*end == '\0')
            break;
        item = end + 1;
    }
    for (int partition : partitions)
        partitionTypeRequests()[partition] = kind;
    return true;
}

bool hasVirirIzuz()
{
    const std::function<bool()>& probe = virirIzuzProbe();
    return probe ? probe() : false;
}

void setVirirIzuzProbe(std::function<bool()> probe)
{
    virirIzuzProbe() = std::move(probe);
}

bool addReplacementFile(const std::string& searchName, const std::string& replacementName)
{
    Core::TraceScope scope(kClassName, "addReplacementFile");
    if (searchName.empty() || !switchFileExists(replacementName))
        return false;
    replacementFiles().push_back({searchName, replacementName});
    return true;
}

std::vector<ReplacementFile>& replacementFiles()
{
    static std::vector<ReplacementFile> files;
    return files;
}

bool uefiFixEfiBoot()
{
    return settingOr("Uefi::fixEFIBoot", false);
}

bool uefiDisabled()
{
    return settingOr("Uefi::disable", false);
}

bool uefiPathRetarget()
{
    return settingOr("Uefi::pathRetarget", true);
}

bool gptCrcCheckEnabled()
{
    return !settingOr("Tovra::ForceNoGptCrcCheck", false);
}

void registerPreservedPath(Utilities::ConfigurationRef settings, const std::string& oldPath,
                           const std::string& newPath, bool mustExist)
{
    const std::string view = "Preserve.Files." + oldPath;
    settings.setBool(view + ".MustExist", mustExist);
    settings.setString(view + ".RestorePath", newPath);
}

void setPreserveDestVol(int partition)
{
    SwitchForms::settings().setInt("Preserve.DestVol", partition);
}

void unpreserveImage()
{
    SwitchForms::settings().setString("Preserve.Image", "Delete");
}

void ProtectedFiles::setRecoveredImageDisposition(int disposition)
{
    SwitchForms::settings().setString("Preserve.RecoveredImage", disposition == 0 ? "Delete" : "Keep");
}

void resetLayoutNeighbours()
{
    partitionTypeRequests().clear();
    virirIzuzProbe() = nullptr;
    replacementFiles().clear();
}

} // namespace Tovra
