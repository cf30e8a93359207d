// The forms of a user's path text (recovery identifiers, disk:partition
// identifiers, HTTP and HTTPS addresses, fingerprint and match-disk
// identifiers, local paths), the breakdown of a path into the volume it
// names and the path inside it, and the removal of user information from
// addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {
class PartitionNode;
class VolumeContainerManager;
}

namespace Tovra::Filesystem {

struct PathBreakdown {
    std::u16string volumePart;
    std::u16string fullPath;
    std::u16string innerPath;
    std::string volumePartUtf8;
    std::string fullPathUtf8;
    std::string innerPathUtf8;
    bool isRecovery = false;
    bool hasDiskPartition = false;
    std::uint32_t disk = 0;          // from 0
    std::int64_t partition = 0;      // from 0; -1: the volume has none on the disk
    std::u16string driveLetter;
};

// False only for a local path that the host back-end refuses; then the
// UTF-8 fields are left as they were.
bool breakPath(const std::string& path, PathBreakdown& breakdown);

// "PF:" in any case, then the end or a backslash.
bool isValidRfsIdentifier(const std::string& text);
// Numbers as written (from 1).
bool isValidIdentifier(const std::u16string& text, std::uint32_t* disk = nullptr, std::int64_t* partition = nullptr,
                       bool requireBackslash = false);
bool isDrivePartitionIdentifier(const std::u16string& text, bool requireBackslash, std::uint32_t* disk = nullptr,
                                std::int64_t* partition = nullptr);
bool isFingerprintIdentifier(const std::u16string& text, bool requireSeparator);
bool isMatchDiskIdentifier(const std::u16string& text);
bool isHttpPath(const std::u16string& text);
bool isHttpsPath(const std::u16string& text);
// The leading decimal number (blanks and a sign allowed); 0 without one.
std::int32_t getLfoIdentifierDiskNumber(const std::u16string& text);
// The text from its first backslash on, for a disk:partition identifier with
// a backslash after its numbers or a fingerprint identifier with a separator.
bool getIdentifierInnerPath(const std::u16string& text, std::u16string& innerPath);

// Where the user information of an address lies: from the end of the
// scheme ("http://", "https://", either slash) up to and including the last
// '@' in front of the first separator after it, the rule by which the HTTP
// back-end splits an address.
// False for a text that is no address or has no user information.
bool findUrlUserInfo(const std::u16string& text, std::size_t& begin, std::size_t& end);
// Lower-cases the text and removes the user name and password.
void stripUrlUserInfo(std::u16string& text);

// The volume of a disk:partition identifier's volume part on the 0-based
// disk: the volume whose container-and-volume id equals it exactly, once
// its separator and optional colon are taken off.
std::shared_ptr<Disk::PartitionNode> findIdentifierVolume(Disk::VolumeContainerManager& containers,
                                                          const PathBreakdown& breakdown, std::uint32_t disk,
                                                          std::int64_t& partition);

} // namespace Tovra::Filesystem
