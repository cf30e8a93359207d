/*
 * Keeps one mounted filesystem per volume in mMounts, together with the lock on its block device.
 * getFilesystem answers from that table or goes on to mount, which gets the volume's type and info
 * from FilesystemManager, takes the lock and lets the type's mount facet do the work, with
 * notifications before and after. unmount runs in a fixed order: flush, removal from the table,
 * notification, close, and last the release of the locker. The format and deletion callbacks and
 * the destructor all go through unmount.
 */
#include "Filesystem/Mounter/FilesystemMounter.h"

#include "Core/Trace.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/Neutral/FilesystemServices.h"

#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "FilesystemMounter";
constexpr std::uint32_t kEnvironmentLogPriority = 60;
constexpr std::int32_t kMountLockLevel = 1;

} // namespace

FilesystemMounter& getFilesystemMounter()
{
    return findFilesystemService<FilesystemMounter>();
}

FilesystemMounter::FilesystemMounter() : Core::EnvironmentLogProducer(kEnvironmentLogPriority)
{
    Core::TraceScope scope(kClassName, "constructor");
}

FilesystemMounter::~FilesystemMounter()
{
    Core::TraceScope scope(kClassName, "destructor");
    // Each pass removes one entry, in unmount or in the handler, so the loop ends even if every
    // volume fails.
    while (!mMounts.empty()) {
        // A copy, since unmount erases the map node that holds the key.
        const VolumeRef volume = mMounts.begin()->first;
        try {
            unmount(volume);
        } catch (...) {
            // The volume's device failed its last flush (a destination whose
            // writes fail): the run has reported its error already, and a
            // destructor may not raise, so the mount goes unflushed.
            try {
                mMounts.erase(volume);
            } catch (...) {
            }
        }
    }
}

const char* FilesystemMounter::getName() const
{
    return kClassName;
}

FileBasedFilesystemRef FilesystemMounter::getFilesystem(FilesystemStatus& status, const VolumeRef& volume,
                                                        std::int32_t mountType, bool force)
{
    Core::TraceScope scope(kClassName, "getFilesystem");
    const auto found = mMounts.find(volume);
    if (found != mMounts.end()) {
        FileBasedFilesystemRef filesystem = found->second.filesystem;
        // A mount is raised to read-write but not lowered: a read-only request gets a read-write
        // mount as it is. If the promotion fails, the caller gets null while the existing mount
        // stays in the table.
        if (mountType == mountReadWrite && filesystem->getMountType() == mountReadOnly) {
            filesystem->promoteReadOnlyToReadWrite(status);
            if (!status.ok()) {
                return {};
            }
        }
        status.set(FilesystemStatus::fsOk);
        return filesystem;
    }
    return mount(status, volume, force, mountType, force ? forceMount : forceNone);
}

// Does not mount anything; null means that the volume is not mounted now.
FileBasedFilesystemRef FilesystemMounter::getMountedFilesystem(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "getMountedFilesystem");
    const auto found = mMounts.find(volume);
    return found != mMounts.end() ? found->second.filesystem : nullptr;
}

bool FilesystemMounter::isFilesystemMounted(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "isFilesystemMounted");
    return mMounts.count(volume) != 0;
}

// Does not look for an existing mount; getFilesystem does that before it calls.
FileBasedFilesystemRef FilesystemMounter::mount(FilesystemStatus& status, const VolumeRef& volume, bool,
                                                std::int32_t mountType, std::int32_t forceType)
{
    Core::TraceScope scope(kClassName, "mount");
    FilesystemManager& manager = getFilesystemManager();
    const FilesystemType* type = manager.getFilesystemType(volume);
    if (type == nullptr) {
        // A volume that could not be read is not one of no known kind.
        manager.raiseReadError(volume);
        status.set(FilesystemStatus::fsNotRecognized);
        return {};
    }
    auto facet = type->getFacet<FilesystemMountFacet>();
    if (!facet) {
        status.set(FilesystemStatus::fsNotSupported);
        return {};
    }

    // Observers are told of the mount from here on, so the returns above raise neither the start
    // nor the end notification.
    FilesystemEventManager& events = getFilesystemEventManager();
    events.notifyPreFilesystemMount(volume);
    // Filled in only after the mount has succeeded, so observers of the end notification receive
    // null for a failed one.
    FileBasedFilesystemRef mounted;
    // The end notification is the last step on every path.
    struct EndOfMount {
        FilesystemEventManager& events;
        const VolumeRef& volume;
        FileBasedFilesystemRef& mounted;
        ~EndOfMount() noexcept(false) { events.notifyPostFilesystemMount(volume, mounted); }
    } endOfMount{events, volume, mounted};

    {
        // Never forced: a forced lock would dismount the host's own mount
        // of the volume, which this program does not do.
        auto locker = std::make_shared<Disk::BlockDeviceLocker>(volume->getBlockDevice(), kMountLockLevel, false);
        // On this return, as on the one after a failed facet mount, the locker is destroyed with
        // the inner block, before the end notification goes out.
        if (!locker->locked) {
            status.set(FilesystemStatus::fsShareViolation);
            return {};
        }
        // A volume that was not shut down cleanly is opened by force for
        // reading only.
        const std::int32_t effectiveForce = mountType == mountReadWrite ? forceNone : forceType;
        FileBasedFilesystemRef filesystem =
            facet->mount(status, volume, manager.getFilesystemInfo(volume), mountType, effectiveForce);
        if (!filesystem) {
            return {};
        }
        // The locker moves into the entry, so it lives exactly as long as the mount is kept.
        mMounts[volume] = Entry{std::move(locker), filesystem};
        mounted = filesystem;
    }
    // A copy: the end notification still needs the filesystem.
    return FileBasedFilesystemRef(mounted);
}

void FilesystemMounter::unmount(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "unmount");
    const auto found = mMounts.find(volume);
    if (found == mMounts.end()) {
        return;
    }
    // Copied before the erase, because the key lives in the erased node and the argument may refer
    // to it.
    const VolumeRef keep = found->first;
    if (Disk::BlockDeviceRef device = keep->getBlockDevice()) {
        // Flushed while the entry is still in the table: if this throws, the volume stays mounted,
        // and the destructor relies on its handler to erase it.
        device->flushCache(0, -1);
    }
    // Leaves the table before observers are told, so isFilesystemMounted already answers false in
    // their callbacks. The local entry keeps the locker until after close; its members are
    // destroyed in reverse order, the filesystem before the locker.
    Entry entry = std::move(found->second);
    mMounts.erase(found);
    getFilesystemEventManager().notifyPreFilesystemUnmount(keep, entry.filesystem);
    entry.filesystem->close();
}

// An exception from the flush passes on to whoever raised the event, with the mount still in the
// table.
void FilesystemMounter::preVolumeDelete(const VolumeRef& volume)
{
    unmount(volume);
}

void FilesystemMounter::preFilesystemFormat(const VolumeRef& volume)
{
    unmount(volume);
}

std::ostream& FilesystemMounter::diagnostic(std::ostream& out)
{
    out << "FilesystemMounter diagnostic...\n";
    out << "===============================\n\n";
    std::size_t number = 0;
    for (const auto& [volume, entry] : mMounts) {
        writeVolumeIdentity(out, volume, ++number);
        out << "Filesystem diagnostic...\n";
        entry.filesystem->diagnosticDisplay(out);
        out << '\n';
    }
    out << '\n';
    return out;
}

std::ostream& FilesystemMounter::writeEnvironmentLog(std::ostream& out)
{
    return diagnostic(out);
}

} // namespace Tovra::Filesystem
