#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

} // namespace

Utilities::ConfigurationRef settingsStore()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    if (!store)
        throw Poco::NullPointerException("settings store");
    return store;
}

bool settingsFlag(const Utilities::SettingKey<bool>& key)
{
    return settingsFlag(key, key.defaultValue());
}

bool settingsFlag(const Utilities::SettingKey<bool>& key, bool fallback)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store ? store.get(key, fallback) : fallback;
}

Utilities::ConfigurationRef getVolumeSettings(int k)
{
    Core::TraceScope scope("getVolumeSettings");
    const std::string prefix = std::string(Utilities::Keys::kVolumes) + "." + std::to_string(k);
    Utilities::ConfigurationRef store = settingsStore();
    return Utilities::ConfigurationRef(store.get()->createView(prefix));
}

void clearVolumeSettings()
{
    Core::TraceScope scope("clearVolumeSettings");
    settingsStore().get()->remove(Utilities::Keys::kVolumes);
}

std::int64_t getVolumeSizeCode(int i)
{
    Core::TraceScope scope("getVolumeSizeCode");
    const std::string text = settingsStore().get(Utilities::Keys::kVolumeSize.at(i));
    if (text.empty() || text == "Variable")
        return kSizeVariable;
    if (text == "Fixed")
        return kSizeFixed;
    std::int64_t n = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        n = n * 10 + (text[at] - '0');
    return at < text.size() && text[at] == '%' ? -n : n;
}

void setVolumeSizeCode(int i, std::int64_t code)
{
    Core::TraceScope scope("setVolumeSizeCode");
    std::string text;
    if (code == kSizeFixed)
        text = "Fixed";
    else if (code == kSizeVariable)
        text = "Variable";
    else if (code >= -100 && code <= -1)
        text = std::to_string(-code) + "%";
    else
        text = std::to_string(code);
    settingsStore().set(Utilities::Keys::kVolumeSize.at(i), text);
}

int getVolumeTypeSetting(int i)
{
    Core::TraceScope scope("getVolumeTypeSetting");
    const std::string text = settingsStore().get(Utilities::Keys::kVolumeType.at(i + 1));
    if (text == "Primary")
        return kTypePrimary;
    if (text == "Logical")
        return kTypeLogical;
    if (text == "LVM")
        return kTypeLvm;
    if (text == "Dynamic")
        return kTypeDynamic;
    return kTypeNotGiven;
}

void setVolumeTypeSetting(int i, int type)
{
    Core::TraceScope scope("setVolumeTypeSetting");
    const char* text = type == kTypeLogical ? "Logical" : type == kTypeLvm ? "LVM" : type == kTypeDynamic ? "Dynamic"
                                                                                                         : "Primary";
    settingsStore().set(Utilities::Keys::kVolumeType.at(i + 1), text);
}

std::uint8_t getVolumeLetter(int i)
{
    Core::TraceScope scope("getVolumeLetter");
    return static_cast<std::uint8_t>(settingsStore().get(Utilities::Keys::kVolumeLetter.at(i)));
}

void setVolumeLetter(int i, std::uint8_t letter)
{
    Core::TraceScope scope("setVolumeLetter");
    settingsStore().set(Utilities::Keys::kVolumeLetter.at(i), letter);
}

bool ParsePartitionTypes(const char* text)
{
    Core::TraceScope scope("ParsePartitionTypes");
    return applyPartitionTypeList(text);
}

bool applyPartitionTypeList(const char* text)
{
    Core::TraceScope scope("applyPartitionTypeList");
    if (text == nullptr)
        return false;
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* keyword;
        int type;
    } kKeywords[] = {{"PRI", kTypePrimary}, {"LOG", kTypeLogical}, {"LVM", kTypeLvm}, {"DYN", kTypeDynamic}};

    // KEYWORD=n[,n...][,KEYWORD=n...]: each number belongs to the keyword
    // before it. Nothing is stored unless the whole text has that form.
    std::vector<std::pair<int, int>> assignments;
    int type = -1;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = upper.find(',', from);
        std::string piece = upper.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            type = -1;
            for (const auto& keyword : kKeywords)
                if (piece.compare(0, equals, keyword.keyword) == 0 && equals == 3)
                    type = keyword.type;
            if (type < 0)
                return false;
            piece.erase(0, equals + 1);
        }
        if (type < 0 || piece.empty() || piece.size() > 9 ||
            piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int number = std::atoi(piece.c_str());
        if (number < 1)
            return false;
        assignments.emplace_back(number, type);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    for (const auto& [number, kind] : assignments)
        setVolumeTypeSetting(number - 1, kind);
    return true;
}

std::uint32_t targetDiskFormatSetting(ClonePoint& source)
{
    const int own = static_cast<int>(source.getDriveRecord().diskFormat);
    const int wanted = source.get(Utilities::Keys::kTargetDiskFormat, own);
    return static_cast<std::uint32_t>(wanted == kTargetDiskFormatAutomatic ? own : wanted);
}

std::uint32_t getTargetDiskFormat(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("getTargetDiskFormat");
    const TransferOption option = source.getTransferOption();
    if (option == OPTION_DISK_TO_DISK ||
        option == OPTION_FILE_TO_DISK)
        return targetDiskFormatSetting(source);
    return destination.getDriveRecord().diskFormat;
}

void assignLogicalPartitions(ClonePoint& source)
{
    Core::TraceScope scope("assignLogicalPartitions");
    ImageDriveRecord& record = source.getDriveRecord();
    if (targetDiskFormatSetting(source) != 13)
        return;
    int primaries = 0;
    std::optional<std::string> previousGroup;
    for (std::size_t k = 0; k < record.partitions.size(); ++k) {
        ImagePartitionRecord& entry = record.partitions[k];
        const int type = getVolumeTypeSetting(static_cast<int>(k));
        const bool logical = type != kTypeNotGiven ? type == kTypeLogical : entry.extended;
        if (logical || primaries > 3) {
            entry.extended = true;
            continue;
        }
        entry.extended = false;
        if (isLvmPartitionHandled(entry)) {
            const std::string name = LvmVgName(entry);
            if (!previousGroup || *previousGroup != name) {
                previousGroup = name;
                ++primaries;
            }
        } else {
            previousGroup.reset();
            ++primaries;
        }
    }
}

SettingOverride::SettingOverride(Utilities::ConfigurationRef store, std::string key, bool value, bool defaultValue)
    : store_(std::move(store)), key_(std::move(key))
{
    if (!store_)
        throw Poco::NullPointerException("settings store");
    old_ = store_.getBool(key_, defaultValue);
    store_.setBool(key_, value);
}

SettingOverride::~SettingOverride()
{
    store_.setBool(key_, old_);
}

} // namespace Tovra
