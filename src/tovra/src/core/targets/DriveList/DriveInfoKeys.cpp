#include "tovra/src/core/targets/DriveList/DriveInfoKeys.h"

#include "Utilities/Properties/PropertyId.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

using Utilities::Property;
using Utilities::PropertyTag;

constexpr std::uint32_t kKeys = Utilities::computePropertyId("PID_DRIVEINFO_KEYS");
constexpr std::uint32_t kPath = Utilities::computePropertyId("PID_DRIVEINFO_PATH");
constexpr std::uint32_t kDesc = Utilities::computePropertyId("PID_DRIVEINFO_DESC");
constexpr std::uint32_t kType = Utilities::computePropertyId("PID_DRIVEINFO_TYPE");
constexpr std::uint32_t kStart = Utilities::computePropertyId("PID_DRIVEINFO_START");
constexpr std::uint32_t kSize = Utilities::computePropertyId("PID_DRIVEINFO_SIZE");

void copyText(char* out, const std::string& text)
{
    const std::size_t n = std::min(text.size(), kDriveInfoText - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string textOf(const Utilities::PropertySet& set, std::uint32_t id)
{
    if (!set.contains(id) || set[id].getTag() != PropertyTag::kString || set[id].getCount() == 0)
        return {};
    return set[id].getString();
}

std::int64_t numberOf(const Utilities::PropertySet& set, std::uint32_t id)
{
    if (!set.contains(id) || set[id].getTag() != PropertyTag::kInt64 || set[id].getCount() == 0)
        return 0;
    return set[id].getInt64();
}

std::string cut(const char* text)
{
    return std::string(text, strnlen(text, kDriveInfoText));
}

} // namespace

void loadDriveInfoKeys(DriveInfo& info, const Utilities::PropertySet& set)
{
    std::memset(info.keys, 0, sizeof info.keys);
    info.keyCount = 0;
    info.path[0] = '\0';
    info.desc[0] = '\0';
    info.type = 0;
    info.start = 0;
    info.size = 0;
    if (!set.contains(kKeys) || set[kKeys].getTag() != PropertyTag::kString)
        return;
    const Property& keys = set[kKeys];
    const std::size_t count = std::min(keys.getCount(), kDriveInfoKeys);
    for (std::size_t i = 0; i < count; ++i)
        copyText(info.keys[i], keys.getString(i));
    info.keyCount = count;
    copyText(info.path, textOf(set, kPath));
    copyText(info.desc, textOf(set, kDesc));
    info.type = static_cast<std::uint8_t>(numberOf(set, kType));
    info.start = numberOf(set, kStart);
    info.size = numberOf(set, kSize);
}

void storeDriveInfoKeys(Utilities::PropertySet& set, const DriveInfo& info)
{
    const std::size_t count = std::min<std::uint64_t>(info.keyCount, kDriveInfoKeys);
    Property keys(kKeys, PropertyTag::kString, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        keys.setString(cut(info.keys[i]), i);
    set.set(keys);
    set.set(Property(kPath, cut(info.path)));
    set.set(Property(kDesc, cut(info.desc)));
    set.set(Property(kType, static_cast<std::int64_t>(info.type)));
    set.set(Property(kStart, info.start));
    set.set(Property(kSize, info.size));
}

} // namespace Tovra
