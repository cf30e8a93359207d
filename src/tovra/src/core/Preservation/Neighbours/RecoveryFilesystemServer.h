// What the engine asks of file preservation, not built here: its preserved
// files and the sectors a recovery filesystem keeps in use. The default
// server holds no recovery filesystem and no files.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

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
