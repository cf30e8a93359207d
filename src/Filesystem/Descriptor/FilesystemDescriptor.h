// How the file-access layer describes a volume: its identifiers, its drive
// type and its filesystem information.
#pragma once

#include "Filesystem/Format/FilesystemInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

enum FilesystemIdType : std::uint32_t {
    idPartition = 1,
    idDrive = 2,
    idName = 4,
    idAliases = 8,
    idOsDrive = 16,
};

enum DriveType : std::uint32_t {
    driveNoRootDir = 1,
    driveRemovable = 2,
    driveFixed = 4,
    driveCdRom = 8,
    driveRemote = 16,
    driveRamDisk = 32,
    driveUnknown = 256,
    driveHttp = 512,
};

struct FilesystemId {
    std::uint32_t idType = idPartition;
    // Upper-cased; empty for idAliases.
    std::u16string id;
    // The full identifiers of an idAliases entry.
    std::vector<std::u16string> idList;

    FilesystemId() = default;
    // The text is stored upper-cased.
    FilesystemId(std::uint32_t type, const std::u16string& text);
    // An idAliases identifier.
    explicit FilesystemId(const std::vector<std::u16string>& aliases);

    bool operator==(const FilesystemId& other) const = default;
};

struct FilesystemDescriptor {
    std::vector<FilesystemId> ids;
    std::uint32_t DriveType = driveUnknown;
    FilesystemInfoRef filesystemInfo;

    // At most one identifier of each type: one already there is replaced
    // in its place, a new one goes last.
    void setId(const FilesystemId& id);
    // Null when there is none of the type.
    const FilesystemId* findId(std::uint32_t type) const;
};

} // namespace Tovra::Filesystem
