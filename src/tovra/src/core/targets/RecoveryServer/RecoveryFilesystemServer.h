// The service "RecoveryFilesystemServer": the current recovery filesystem,
// found in the persistence folder at start-up or made for a preserving
// restore, and its read-only view registered as the volume "PF:".
#pragma once

#include "Core/CorvaneObject.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"
#include "Filesystem/Preservation/RecoveryLfoFilesystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

// One preserved file of the current catalogue.
struct RecoveredFile {
    bool isImage = false;
    std::u16string path;
};

class RecoveryFilesystemServer : public Corvane::CorvaneObject {
public:
    // Looks for a catalogue in the persistence folder ("-PFILE=", else ".").
    RecoveryFilesystemServer();
    ~RecoveryFilesystemServer() override;

    const char* getName() const override;

    // The queries of the engine (virtual for its tests' services).
    virtual bool hasRecoveryFilesystem() const { return static_cast<bool>(mRecoveryFilesystem); }
    virtual std::shared_ptr<Filesystem::RecoveryFilesystem> getExistingRecoveryFilesystem() const
    {
        return mRecoveryFilesystem;
    }
    std::shared_ptr<Filesystem::RecoveryLfoFilesystem> getRecoveryLfoFilesystem() const
    {
        return mRecoveryLfoFilesystem;
    }
    // Only while a catalogue is held.
    std::uint32_t getRecoveryFilesystemDiskId() const { return mRecoveryFilesystem->getDiskId(); }
    virtual bool isRecoveryFilesystemOnDisk(int disk) const;
    // A new, empty catalogue for the disk, its files in the persistence folder.
    std::shared_ptr<Filesystem::RecoveryFilesystem> initialiseNewRecoveryFilesystem(int disk);
    // Drops the catalogue and its view; the files stay.
    void releaseRecoveryFilesystem();
    // The catalogue's files by original path; images are those marked so.
    virtual std::vector<RecoveredFile> getExistingRecoveryFiles() const;

    static constexpr const char16_t* kVolumeName = u"PF:";

private:
    void hold(std::shared_ptr<Filesystem::RecoveryFilesystem> recoveryFilesystem);
    void withdraw();

    std::shared_ptr<Filesystem::RecoveryFilesystem> mRecoveryFilesystem;
    std::shared_ptr<Filesystem::RecoveryLfoFilesystem> mRecoveryLfoFilesystem;
};

// The registered service, or null.
RecoveryFilesystemServer* findRecoveryFilesystemServer();
// Replaces the registered service by a new one, which looks again.
void resetRecoveryFilesystemServer();

} // namespace Tovra
