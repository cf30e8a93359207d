// Locator forms of CLONE sources and destinations and of the CHKIMG image:
// "@MATCHDISK" attributes, "@FIND" searches over the drive roots, "@CD" with
// an image time stamp, and "@OS" drive letters of the running system.
#pragma once

#include "tovra/src/core/run/RunOptions/TimeStampRequest.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

// Buffer sizes of the texts the resolvers write.
inline constexpr std::size_t kLocatorOutputSize = 4126;
inline constexpr std::size_t kFindResultSize = 4352;

// One volume of the disk of the running system's volumes.
struct OsVolume {
    std::u16string name; // its root path, e.g. "C:\"
    bool present = false;
};

// What the locators ask of the disk, volume and file-access layers. The
// default matches the attributes against the engine's disks, gives the
// running system's drive roots, reads files through its file access, and
// answers Cancel to every question.
class LocatorServices {
public:
    virtual ~LocatorServices();

    // Matches the "@MATCHDISK" identifier at text: status 0 one volume
    // matched (path is its disk and partition path), 7 the attributes could
    // not be parsed, 8 no volume matched, 9 more than one; consumed is the
    // identifier's length.
    virtual int convertMatchDiskIdentifier(const char* text, std::string& path, std::size_t& consumed);
    // The running system's drive roots, each ending in a backslash.
    virtual std::vector<std::u16string> driveRoots();
    // Up to count bytes from the start of the file at path (relative to
    // root); empty when there is no such file or it cannot be read.
    virtual std::optional<std::vector<unsigned char>> readFileStart(const std::u16string& root,
                                                                    const std::u16string& path, std::size_t count);
    // The user-interface number of the disk of the running system's volumes
    // (disk number 79 of the engine's disk table); empty when there is none.
    virtual std::optional<int> osVolumesDisk();
    // Its volumes in the volume container manager's order.
    virtual std::vector<OsVolume> osVolumes();
    // The Retry/Cancel requester over the text of the message, under the
    // title message; true for Retry.
    virtual bool askRetryCancel(const std::string& text, std::uint32_t messageId, std::uint32_t titleId);
};

LocatorServices& locatorServices();
// Installs services (tests); null puts the default back.
void setLocatorServices(std::shared_ptr<LocatorServices> services);

// Resolves the "@MATCHDISK" value at the keyword reader's cursor into output
// (size bytes), then reads the rest of the value and the keyword behind it.
void processMatchDiskIdentifier(char* output, std::size_t size = kLocatorOutputSize);
// Resolves the identifier at text into output; the characters consumed.
std::size_t processPreserveMatchDiskIdentifier(const char* text, char* output, std::size_t size = kLocatorOutputSize);

// The "@FIND" search: value begins with "@FIND"; result (size bytes) gets the
// path found on one drive root with the suffix from the first ':' behind it.
// request may be null (no time stamp is recorded then).
void processFindIdentifier(const char* value, char* result, TimeStampRequest* request,
                           std::size_t size = kFindResultSize);
// "@CD": records the time stamp of a "[ID:n]" form in value, if any.
void processCdTimeStamp(const char* value, TimeStampRequest* request);
// At a '[' reads "[ID:n]" and moves cursor behind it; false when cursor is
// not at '['. A malformed form raises ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED.
bool readTimeStamp(const char*& cursor, std::uint32_t& timeStamp);
// Rewrites a text beginning with "@OS" in place into disk:partition[:...].
void translateOsIdentifier(char* text, std::size_t size = kLocatorOutputSize);

// Volume n (from 1) of the disk of the running system's volumes: disk gets
// that disk's user-interface number + 1.
bool findPartition(int& disk, int n);
// The volume whose name is rootPath: disk as above, partition its number.
bool findPartitionFromId(const char* rootPath, int& disk, int& partition);

} // namespace Tovra
