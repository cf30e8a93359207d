// The user's wishes for the destination partitions, kept in the settings
// store under "Tovra::Volumes.<k>": size code and letter by partition index
// (from 0), type by partition number (from 1); and the destination's scheme.
#pragma once

#include "Utilities/ConfigurationServer.h"

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;

inline constexpr std::int64_t kSizeFixed = -0x8000;
inline constexpr std::int64_t kSizeVariable = -0x7FFF;

enum VolumeType : int { kTypePrimary = 0, kTypeLogical = 1, kTypeLvm = 2, kTypeDynamic = 3, kTypeNotGiven = 4 };

// The process-wide settings store; raises a null-pointer fault when absent.
Utilities::ConfigurationRef settingsStore();
// A boolean of the store; the default when no store exists.
bool settingsFlag(const Utilities::SettingKey<bool>& key);
bool settingsFlag(const Utilities::SettingKey<bool>& key, bool fallback);

Utilities::ConfigurationRef getVolumeSettings(int k);
void clearVolumeSettings();

std::int64_t getVolumeSizeCode(int i);
void setVolumeSizeCode(int i, std::int64_t code);
int getVolumeTypeSetting(int i);
void setVolumeTypeSetting(int i, int type);
std::uint8_t getVolumeLetter(int i);
void setVolumeLetter(int i, std::uint8_t letter);

// The "-TYPE:" value after the colon.
bool ParsePartitionTypes(const char* text);
bool applyPartitionTypeList(const char* text);

// "Tovra::TargetDiskFormat" automatic (the default): the disk pickers
// choose, and until they do the source's scheme stays.
inline constexpr int kTargetDiskFormatAutomatic = 1;
// The scheme "Tovra::TargetDiskFormat" asks for a disk copy or restore of the
// source: the source's own while it is unset or automatic.
std::uint32_t targetDiskFormatSetting(ClonePoint& source);
std::uint32_t getTargetDiskFormat(ClonePoint& source, ClonePoint& destination);
void assignLogicalPartitions(ClonePoint& source);

// Sets a boolean setting for the object's lifetime, then puts the old value back.
class SettingOverride {
public:
    SettingOverride(Utilities::ConfigurationRef store, std::string key, bool value, bool defaultValue);
    ~SettingOverride();
    SettingOverride(const SettingOverride&) = delete;
    SettingOverride& operator=(const SettingOverride&) = delete;

private:
    Utilities::ConfigurationRef store_;
    std::string key_;
    bool old_;
};

} // namespace Tovra
