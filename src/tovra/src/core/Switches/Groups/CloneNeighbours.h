// What the CLONE parser and the clone-argument checks ask of the filesystem
// identifiers, the image devices, the clone engine, file preservation and
// the CD/DVD library. The defaults answer as a machine without network
// imaging, peer link, preserved files or CD/DVD drives.
#pragma once

#include "Core/CorvaneObject.h"
#include "tovra/src/core/ClonePoint/Remote.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;

// Device kind of a multicast session for Remote::connect.
inline constexpr int kRemoteMulticastSession = 16;

class CloneServices {
public:
    virtual ~CloneServices();

    // A new remote clone point; the caller closes it by destroying it.
    virtual std::unique_ptr<Remote> createRemote();
    // The run's remote clone point when the run is a peer-to-peer operation,
    // else null.
    virtual ClonePoint* IsRemote();
    // The number of CD/DVD drives found (at most 10).
    virtual int CDRLIB_GetDriveCount();
};

CloneServices& cloneServices();
// Installs services (tests); null puts the default back.
void setCloneServices(std::shared_ptr<CloneServices> services);

// "@VF..." (exact case); with requirePath also holding a '\' or '/'.
bool isFingerprintIdentifier(const char* text, bool requirePath);
// A disk:partition ("N:M" or "N.M") or fingerprint text followed by a
// backslash and a path; path gets the part from the first backslash.
bool pathInsidePartition(const char* text, std::string* path = nullptr);

// One file kept by file preservation.
struct RecoveredFile {
    bool isImage = false;
    std::u16string path;
};

// A recovery filesystem: the sectors of its disk that it keeps in use.
class RecoveryFilesystem {
public:
    virtual ~RecoveryFilesystem();
    // The length of the next run of sectors in use at or after sector (its
    // disk's absolute sectors); its first sector in first, -1 when there is
    // none.
    virtual std::uint64_t findNextForwardRunInUse(std::uint64_t sector, std::int64_t& first) = 0;
};

// The service "RecoveryFilesystemServer": the preserved files of a recovery
// filesystem. The default holds none.
class RecoveryFilesystemServer : public Corvane::CorvaneObject {
public:
    const char* getName() const override;
    virtual bool hasRecoveryFilesystem() const;
    // Whether it holds a recovery filesystem on the disk (0-based).
    virtual bool isRecoveryFilesystemOnDisk(int disk) const;
    // The recovery filesystem on the disk, or null.
    virtual std::shared_ptr<RecoveryFilesystem> getExistingRecoveryFilesystem(int disk) const;
    virtual std::vector<RecoveredFile> getExistingRecoveryFiles() const;
};
// The registered service, or null.
RecoveryFilesystemServer* findRecoveryFilesystemServer();

} // namespace Tovra
