#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "Utilities/StringTable.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <iterator>

namespace Tovra {

namespace {

constexpr const char* kTraceClass = "RecoveryFilesystemServer";
// Drive type and native flag of the view's registration.
constexpr std::uint32_t kViewDriveType = 512;
// Entries of preserved image files carry this bit.
constexpr std::uint64_t kImageFileBit = 8;

constexpr const char* kNotRegistered = "The preserved files could not be registered as %s";
constexpr const char* kCannotCreateMetadataFile = "Cannot create a File Preservation Metadata File at path \"%s\"";
const Utilities::StringTableEntry kRecoveryServerMessages[] = {
    {"ERROR_PRESERVED_FILES_NOT_REGISTERED", ERROR_PRESERVED_FILES_NOT_REGISTERED, kNotRegistered},
    {"ERROR_CANNOT_CREATE_PRESERVATION_METADATA_FILE", ERROR_CANNOT_CREATE_PRESERVATION_METADATA_FILE,
     kCannotCreateMetadataFile},
};
const Utilities::StringTable kRecoveryServerMessageTable(kRecoveryServerMessages, std::size(kRecoveryServerMessages));

Filesystem::LfoFilesystemManager* fileAccess()
{
    return dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
}

std::string persistenceFolder()
{
    const std::string& folder = preservationOptions().preserveMetadataDir;
    return folder.empty() ? std::string(".") : folder;
}

struct PersistenceFolder {
    Filesystem::LfoFilesystemRef volume;
    Filesystem::LfoDirectoryEntryRef directory;
};

// Empty when no volume serves the folder; a missing folder raises.
PersistenceFolder resolvePersistenceFolder()
{
    PersistenceFolder found;
    Filesystem::LfoFilesystemManager* files = fileAccess();
    if (files == nullptr)
        return found;
    auto converter =
        Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().ansiCodePage()));
    std::u16string inner;
    found.volume = files->makeFromPath(converter->toUcs2(persistenceFolder(), u'\xFFFD'), 0, inner);
    if (found.volume)
        found.directory = found.volume->getDirectoryEntry(Filesystem::splitPath(inner));
    return found;
}

} // namespace

RecoveryFilesystemServer::RecoveryFilesystemServer()
{
    Core::TraceScope scope(kTraceClass, "constructor");
    const PersistenceFolder folder = resolvePersistenceFolder();
    if (!folder.volume || !folder.directory)
        return;
    if (auto found = Filesystem::RecoveryFilesystem::makeFromPersistenceStore(folder.volume, folder.directory))
        hold(std::move(found));
}

RecoveryFilesystemServer::~RecoveryFilesystemServer()
{
    withdraw();
    mRecoveryLfoFilesystem.reset();
    mRecoveryFilesystem.reset();
}

const char* RecoveryFilesystemServer::getName() const
{
    return "RecoveryFilesystemServer";
}

void RecoveryFilesystemServer::hold(std::shared_ptr<Filesystem::RecoveryFilesystem> recoveryFilesystem)
{
    withdraw();
    mRecoveryFilesystem = std::move(recoveryFilesystem);
    mRecoveryLfoFilesystem = std::make_shared<Filesystem::RecoveryLfoFilesystem>(mRecoveryFilesystem, false);
    Filesystem::LfoFilesystemManager* files = fileAccess();
    if (files != nullptr && !files->addFilesystem(kVolumeName, kViewDriveType, mRecoveryLfoFilesystem, true))
        raiseSystemErrorText(ERROR_PRESERVED_FILES_NOT_REGISTERED, kNotRegistered, "PF:");
}

void RecoveryFilesystemServer::withdraw()
{
    Filesystem::LfoFilesystemManager* files = fileAccess();
    if (mRecoveryLfoFilesystem && files != nullptr)
        files->removeFilesystem(kVolumeName, mRecoveryLfoFilesystem);
}

bool RecoveryFilesystemServer::isRecoveryFilesystemOnDisk(int disk) const
{
    return mRecoveryFilesystem && disk >= 0 && mRecoveryFilesystem->getDiskId() == static_cast<std::uint32_t>(disk);
}

std::shared_ptr<Filesystem::RecoveryFilesystem> RecoveryFilesystemServer::initialiseNewRecoveryFilesystem(int disk)
{
    Core::TraceScope scope(kTraceClass, "initialiseNewRecoveryFilesystem");
    Disk::DiskDriveRef drive = getTovraDisk(disk, true);
    const PersistenceFolder folder = resolvePersistenceFolder();
    if (!folder.volume || !folder.directory)
        raiseSystemErrorText(ERROR_CANNOT_CREATE_PRESERVATION_METADATA_FILE, kCannotCreateMetadataFile,
                             persistenceFolder().c_str());
    hold(std::make_shared<Filesystem::RecoveryFilesystem>(drive, folder.volume, folder.directory));
    return mRecoveryFilesystem;
}

void RecoveryFilesystemServer::releaseRecoveryFilesystem()
{
    // Withdrawn too, so that "PF:" never names a catalogue no longer held.
    withdraw();
    mRecoveryFilesystem.reset();
    mRecoveryLfoFilesystem.reset();
}

std::vector<RecoveredFile> RecoveryFilesystemServer::getExistingRecoveryFiles() const
{
    std::vector<RecoveredFile> files;
    if (!mRecoveryFilesystem)
        return files;
    for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount(); ++i) {
        const Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(i);
        files.push_back({(entry.getProprietaryValue() & kImageFileBit) != 0, entry.getOriginalFullPath()});
    }
    return files;
}

RecoveryFilesystemServer* findRecoveryFilesystemServer()
{
    return dynamic_cast<RecoveryFilesystemServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("RecoveryFilesystemServer"));
}

void resetRecoveryFilesystemServer()
{
    Core::TraceScope scope(kTraceClass, "resetRecoveryFilesystemServer");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    Corvane::CorvaneObject* old = manager.getObjectByName("RecoveryFilesystemServer");
    if (old == nullptr)
        return;
    manager.removeObject(old);
    // The old view leaves "PF:" before the new one looks.
    delete old;
    auto* server = new RecoveryFilesystemServer();
    if (!manager.addObject(server, false))
        delete server;
}

} // namespace Tovra
