/*
 * Finds out what filesystem a volume holds by asking the registered types' recognise facets in
 * turn until one answers. The queries all go through lookUp, which fills mCache on the first
 * question and returns a pointer into it; each query then picks its own part of the entry. A
 * failed read is cached as well, so that raiseReadError can raise it later. The event callbacks
 * keep the cache in step with the disk: a placeholder stands in while a volume is formatted, and
 * the entry is dropped after the format or before a deletion.
 */
#include "Filesystem/Manager/FilesystemManager.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/XDiskError.h"
#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"

#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "FilesystemManager";
constexpr std::uint32_t kEnvironmentLogPriority = 60;

} // namespace

FilesystemManager& getFilesystemManager()
{
    return findFilesystemService<FilesystemManager>();
}

// The volume is dereferenced without a check, so it must not be null.
void writeVolumeIdentity(std::ostream& out, const VolumeRef& volume, std::size_t number)
{
    out << "Volume " << number << '\n';
    out << "VolumePos: " << ExtLib::ucs2ToNarrow(volume->getVolumeId(Disk::VolumeIdKind::VolumeId)) << '\n';
    out << "DriveLetter: " << ExtLib::ucs2ToNarrow(volume->getVolumeId(Disk::VolumeIdKind::DeviceParentPath)) << '\n';
    out << "Description: " << volume->getDescription() << '\n';
}

FilesystemManager::FilesystemManager() : Core::EnvironmentLogProducer(kEnvironmentLogPriority)
{
    Core::TraceScope scope(kClassName, "constructor");
}

FilesystemManager::~FilesystemManager()
{
    Core::TraceScope scope(kClassName, "destructor");
    mCache.clear();
}

const char* FilesystemManager::getName() const
{
    return kClassName;
}

// The returned pointer survives the adding of other volumes, since map nodes do not move, but not
// the erasing of this one, so callers read it at once and do not keep it.
const FilesystemManager::Entry* FilesystemManager::lookUp(const VolumeRef& volume)
{
    if (!volume) {
        return nullptr;
    }
    // An entry of any sort ends the search, whether recognised, failed or being formatted, so a
    // volume that failed to read is not tried again until its entry is erased.
    const auto found = mCache.find(volume);
    if (found != mCache.end()) {
        return &found->second;
    }
    Disk::BlockDeviceRef device = volume->getBlockDevice();
    // A device of 0, 1 or 2 blocks is not offered to the types; one of 3 blocks is. Nothing is
    // cached here, so the next question checks again.
    if (!device || device->getBlockCount() <= 2) {
        return nullptr;
    }
    const FilesystemTypeManager& types = findFilesystemService<FilesystemTypeManager>();
    // The first type to answer wins, so the order of the types decides when two of them would
    // accept the same volume.
    for (std::size_t i = 0; i < types.getTypeCount(); ++i) {
        const FilesystemType& type = types.getTypeAt(i);
        auto facet = type.getFacet<FilesystemRecogniseFacet>();
        if (!facet) {
            continue;
        }
        // A volume whose sectors cannot be read (a dynamic volume lacking a
        // disk) holds no file system to be found; the error is kept for
        // whoever needs the volume.
        FilesystemInfoRef info;
        try {
            info = facet->recognise(volume);
        } catch (const Disk::XDiskError& error) {
            // One failed read ends the search: later types are not asked, and type and info stay
            // null. Other exceptions pass through and leave no entry.
            Entry& entry = mCache[volume];
            entry.inaccessible = true;
            entry.readError = std::make_shared<const Disk::XDiskError>(error);
            return &entry;
        }
        if (info) {
            Entry& entry = mCache[volume];
            // Only the address is kept, so the type must stay in place for as long as the entry
            // refers to it.
            entry.type = &type;
            entry.info = std::move(info);
            entry.inaccessible = false;
            return &entry;
        }
    }
    return nullptr;
}

const FilesystemType* FilesystemManager::getFilesystemType(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "getFilesystemType");
    const Entry* entry = lookUp(volume);
    return entry != nullptr ? entry->type : nullptr;
}

FilesystemFormatType FilesystemManager::getFilesystemFormatType(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "getFilesystemFormatType");
    const Entry* entry = lookUp(volume);
    // An entry can exist without info, after a failed read or during a format, so both are tested.
    return entry != nullptr && entry->info ? entry->info->formatType : fsfUnknown;
}

FilesystemInfoRef FilesystemManager::getFilesystemInfo(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "getFilesystemInfo");
    const Entry* entry = lookUp(volume);
    return entry != nullptr ? entry->info : nullptr;
}

std::u16string FilesystemManager::getVolumeName(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "getVolumeName");
    const Entry* entry = lookUp(volume);
    return entry != nullptr && entry->info ? entry->info->volumeName : std::u16string();
}

bool FilesystemManager::isVolumeInaccessible(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "isVolumeInaccessible");
    const Entry* entry = lookUp(volume);
    return entry != nullptr && entry->inaccessible;
}

// lookUp may do the recognising here, so no earlier query is needed.
void FilesystemManager::raiseReadError(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "raiseReadError");
    const Entry* entry = lookUp(volume);
    if (entry != nullptr && entry->readError)
        throw Disk::XDiskError(*entry->readError);
}

void FilesystemManager::preVolumeDelete(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "preVolumeDelete");
    mCache.erase(volume);
}

void FilesystemManager::preFilesystemFormat(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "preFilesystemFormat");
    // Creates the entry if there is none, so that lookUp answers from this placeholder instead of
    // reading a half-formatted volume.
    Entry& entry = mCache[volume];
    entry.type = nullptr;
    entry.info.reset();
    entry.inaccessible = true;
    entry.readError.reset();
}

void FilesystemManager::postFilesystemFormat(const VolumeRef& volume)
{
    Core::TraceScope scope(kClassName, "postFilesystemFormat");
    mCache.erase(volume);
}

// Lists cached entries and starts no recognition, so volumes nobody has asked about are missing.
std::ostream& FilesystemManager::diagnostic(std::ostream& out)
{
    out << "FilesystemManager diagnostic...\n";
    out << "===============================\n\n";
    std::size_t number = 0;
    for (const auto& [volume, entry] : mCache) {
        writeVolumeIdentity(out, volume, ++number);
        if (entry.inaccessible) {
            out << "Volume Inaccessible\n";
        } else {
            // An entry that is not inaccessible was stored together with its info, so info is not
            // null here.
            out << "Type:        " << formatTypeName(entry.info->formatType) << '\n';
            out << "Name:        " << ExtLib::ucs2ToNarrow(entry.info->volumeName) << '\n';
        }
        out << '\n';
    }
    out << '\n';
    return out;
}

std::ostream& FilesystemManager::writeEnvironmentLog(std::ostream& out)
{
    return diagnostic(out);
}

} // namespace Tovra::Filesystem
