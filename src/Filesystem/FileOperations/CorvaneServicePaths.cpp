// The path-level file operations: copy, create, delete, find, rename, list,
// size, link and compare, each over paths the file-access manager resolves.
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/FileOperations/FileOperationHelpers.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "Utilities/Codecs/Glob.h"
#include "Win32/PrivilegeEnabler.h"

#include <optional>

namespace Corvane {

namespace {

namespace Fs = Tovra::Filesystem;
namespace ExtLib = Tovra::ExtLib;
using Tovra::Core::XRuntime;

constexpr const char* kClassName = "CorvaneService";

using Fs::FileOperations::lowerCopy;
using Fs::FileOperations::namesOneChild;
const auto findQuietly = Fs::FileOperations::findEntryQuietly;

// The inner path's parent, or the root for an empty path.
Fs::PathComponents parentOrRoot(const Fs::PathComponents& components)
{
    return components.empty() ? components : Fs::parentPathComponents(components);
}

// The backup and restore privileges for the holder's lifetime; an account
// without them copies what it may read.
class BackupPrivileges {
public:
    BackupPrivileges()
    {
        hold(mBackup, "SeBackupPrivilege");
        hold(mRestore, "SeRestorePrivilege");
    }

private:
    static void hold(std::optional<Tovra::Win32::PrivilegeEnabler>& holder, const char* name)
    {
        try {
            holder.emplace(name);
        } catch (const XRuntime&) {
        }
    }

    std::optional<Tovra::Win32::PrivilegeEnabler> mBackup;
    std::optional<Tovra::Win32::PrivilegeEnabler> mRestore;
};

int classifiedCode(const XRuntime& e)
{
    std::int32_t status = 44;
    if (e.getError())
        status = Fs::FilesystemErrorClassifier().classify(*e.getError());
    return CorvaneService::statusToReturnCode(status);
}

// Deletes the tree at path, children first; symbolic links are removed as
// links, never followed.
int deleteTree(Fs::LfoFilesystem& filesystem, const Fs::PathComponents& path)
{
    Fs::LfoDirectoryEntryRef entry = findQuietly(filesystem, path);
    if (!entry)
        return 5;
    if (!entry->isFile() && !entry->isSymbolicLink()) {
        if (Fs::LfoDirectoryIteratorRef children = entry->getIterator(u"*")) {
            std::vector<std::u16string> names;
            for (; !children->atEnd(); children->positionAtNext())
                if (auto child = children->get())
                    names.push_back(child->getName());
            for (const auto& name : names) {
                // A child that cannot be named alone is left, and with it
                // the tree: nothing outside it is removed in its place.
                if (!namesOneChild(name))
                    return 3;
                const int code = deleteTree(filesystem, Fs::combinePathComponents(path, Fs::PathComponents{name}));
                if (code != 0)
                    return code;
            }
        }
    }
    if (!entry->isSymbolicLink()) {
        try {
            entry->setWritable(true);
            entry->setHidden(false);
            entry->setSystem(false);
        } catch (const XRuntime&) {
        }
    }
    try {
        filesystem.remove(path);
    } catch (const XRuntime& e) {
        return classifiedCode(e);
    }
    return 0;
}

bool lastFourEqual(const std::u16string& path, const std::u16string& pattern)
{
    if (path.size() < 4 || pattern.size() < 4)
        return false;
    return lowerCopy(path.substr(path.size() - 4)) == lowerCopy(pattern.substr(pattern.size() - 4));
}

void searchDirectory(Fs::LfoFilesystem& filesystem, const std::u16string& directory, const std::u16string& pattern,
                     std::uint32_t flags, std::vector<std::u16string>& paths)
{
    Fs::LfoDirectoryEntryRef entry = findQuietly(filesystem, Fs::splitPath(directory));
    if (!entry)
        return;
    Fs::LfoDirectoryIteratorRef iterator = entry->getIterator(u"*");
    if (!iterator)
        return;
    Tovra::Utilities::Glob matcher(pattern, false);
    for (; !iterator->atEnd(); iterator->positionAtNext()) {
        Fs::LfoDirectoryEntryRef child = iterator->get();
        if (!child)
            continue;
        const std::u16string inner = directory + Fs::pathSeparator() + child->getName();
        const bool matches = matcher.matches(inner) == 0;
        if (child->isDirectory() && (flags & CorvaneService::kFindDirectories) != 0) {
            if (matches)
                paths.push_back(inner);
            if ((flags & CorvaneService::kFindRecursive) != 0)
                searchDirectory(filesystem, inner, pattern, flags, paths);
        } else if ((flags & CorvaneService::kFindFiles) != 0 && matches && lastFourEqual(inner, pattern)) {
            paths.push_back(inner);
        }
    }
}

std::uint64_t sumDirectory(Fs::LfoFilesystem& filesystem, const Fs::PathComponents& directory,
                           const std::u16string& pattern, std::uint32_t flags)
{
    const std::u16string lowerPattern = lowerCopy(pattern);
    Fs::LfoDirectoryEntryRef entry = findQuietly(filesystem, directory);
    if (!entry)
        return 0;
    Fs::LfoDirectoryIteratorRef iterator = entry->getIterator(pattern);
    if (!iterator)
        return 0;
    Tovra::Utilities::Glob matcher(lowerPattern, true);
    std::uint64_t sum = 0;
    for (; !iterator->atEnd(); iterator->positionAtNext()) {
        Fs::LfoDirectoryEntryRef child = iterator->get();
        if (!child || matcher.matches(lowerCopy(child->getName())) != 0)
            continue;
        if (child->isDirectory()) {
            if ((flags & CorvaneService::kSizeRecursive) != 0)
                sum += sumDirectory(filesystem, Fs::combinePathComponents(directory, Fs::PathComponents{child->getName()}),
                                    pattern, flags);
            continue;
        }
        const std::uint32_t count = child->getStreamCount();
        for (std::uint32_t index = 0; index < count; ++index) {
            Fs::LfoStreamRef stream = child->openStream(child->getStreamIdByIndex(index), Fs::lfoReadOpenExisting,
                                                        Fs::lfoShareAutomatic, 0);
            if (stream && stream->getType() == Fs::StreamId::kData)
                sum += static_cast<std::uint64_t>(child->getSize());
        }
    }
    return sum;
}

bool descriptorsDiffer(Fs::LfoDirectoryEntry& a, Fs::LfoDirectoryEntry& b)
{
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    if (!a.getSecurityDescriptor(first) || !b.getSecurityDescriptor(second))
        return false;
    return first != second;
}

void compareDirectories(Fs::LfoFilesystem& source, Fs::LfoFilesystem& destination, const std::u16string& from,
                        const std::u16string& to, std::vector<TreeDifference>& differences)
{
    try {
        Fs::LfoDirectoryEntryRef directory = findQuietly(source, Fs::splitPath(from));
        if (!directory)
            return;
        Fs::LfoDirectoryIteratorRef iterator = directory->getIterator(u"*");
        if (!iterator)
            return;
        Fs::LfoDirectoryEntryRef other = findQuietly(destination, Fs::splitPath(to));
        if (!other) {
            differences.push_back({from + u"*", to, TreeDifference::kDirectoryMissing});
            return;
        }
        if (descriptorsDiffer(*directory, *other))
            differences.push_back({from, to, TreeDifference::kSecurity});
        for (; !iterator->atEnd(); iterator->positionAtNext()) {
            Fs::LfoDirectoryEntryRef entry = iterator->get();
            if (!entry)
                continue;
            const std::u16string name = entry->getName();
            const std::u16string fromChild = from + Fs::pathSeparator() + name;
            const std::u16string toChild = to + Fs::pathSeparator() + name;
            if (entry->isDirectory()) {
                compareDirectories(source, destination, fromChild, toChild, differences);
                continue;
            }
            Fs::LfoDirectoryEntryRef copy = findQuietly(destination, Fs::splitPath(toChild));
            if (!copy) {
                differences.push_back({fromChild, toChild, TreeDifference::kFileMissing});
                continue;
            }
            if (descriptorsDiffer(*entry, *copy))
                differences.push_back({fromChild, toChild, TreeDifference::kSecurity});
            if (entry->getSize() != copy->getSize())
                differences.push_back({fromChild, toChild, TreeDifference::kSize});
        }
    } catch (const ExtLib::XFileIoError&) {
    }
}

} // namespace

int CorvaneService::statusToReturnCode(std::int32_t status) noexcept
{
    switch (status) {
    case 0:
    case 27:
    case 28:
    case 29:
        return 0;
    case 1:
        return 1;
    case 2:
        return 5;
    case 3:
    case 31:
        return 3;
    case 5:
        return 10;
    case 9:
    case 26:
        return 11;
    case 25:
        return 7;
    default:
        return 17;
    }
}

int CorvaneService::resolve(const std::u16string& path, std::shared_ptr<Fs::LfoFilesystem>& filesystem,
                            std::u16string& volumeString, std::u16string& innerPath, int splitFailure)
{
    auto* files = dynamic_cast<Fs::LfoFilesystemManager*>(getManager().getObjectByName("LfoFilesystemManager"));
    if (files == nullptr || !files->getVolumeStringFromPath(path, volumeString, innerPath))
        return splitFailure;
    filesystem = files->makeFromVolumeString(volumeString, 0);
    return filesystem ? 0 : 7;
}

int CorvaneService::resolvePair(const std::u16string& source, const std::u16string& destination,
                                std::shared_ptr<Fs::LfoFilesystem>& from, std::u16string& fromInner,
                                std::shared_ptr<Fs::LfoFilesystem>& to, std::u16string& toInner)
{
    std::u16string volume;
    if (const int code = resolve(source, from, volume, fromInner))
        return code;
    return resolve(destination, to, volume, toInner);
}

int CorvaneService::copyFiles(const std::u16string& source, const std::u16string& destination, std::uint32_t flags,
                              FileCopyProgress* progress, std::uint32_t creationAttribute)
{
    Tovra::Core::TraceScope scope(kClassName, "copyFiles");
    BackupPrivileges privileges;
    Fs::LfoFilesystemRef from;
    Fs::LfoFilesystemRef to;
    std::u16string fromInner, toInner;
    if (const int code = resolvePair(source, destination, from, fromInner, to, toInner))
        return code;

    const Fs::PathComponents fromComponents = Fs::splitPath(fromInner);
    const Fs::PathComponents wholeSource = Fs::splitPath(source);
    if (wholeSource.empty())
        return 5;
    std::u16string pattern = Fs::lastPathComponent(wholeSource);
    const Fs::PathComponents sourceDirectory = parentOrRoot(fromComponents);

    Fs::PathComponents destinationDirectory = Fs::splitPath(toInner);
    std::u16string newName;
    if ((flags & kCopyToFileName) != 0) {
        if (!destinationDirectory.empty())
            destinationDirectory = Fs::parentPathComponents(destinationDirectory);
        const Fs::PathComponents wholeDestination = Fs::splitPath(destination);
        if (!wholeDestination.empty())
            newName = Fs::lastPathComponent(wholeDestination);
    }

    // Hard links are matched within this copy only.
    mHardLinkRecords.clear();
    std::vector<std::uint8_t> buffer(kTransferBufferSize);
    std::uint64_t total = 0;
    const int code = copyDirectoryContents(Fs::joinPath(sourceDirectory), Fs::joinPath(destinationDirectory), *from,
                                           *to, pattern, newName, progress, total, flags, buffer, creationAttribute);
    mHardLinkRecords.clear();
    return code;
}

int CorvaneService::createDirectory(const std::u16string& path, std::uint32_t creationAttribute)
{
    Fs::LfoFilesystemRef filesystem;
    std::u16string volume, inner;
    if (const int code = resolve(path, filesystem, volume, inner))
        return code;
    return createDirectoryPath(*filesystem, Fs::splitPath(inner), creationAttribute) ? 0 : 8;
}

int CorvaneService::deleteFile(const std::u16string& path)
{
    Tovra::Core::TraceScope scope(kClassName, "deleteFile");
    Fs::LfoFilesystemRef filesystem;
    std::u16string volume, inner;
    if (const int code = resolve(path, filesystem, volume, inner))
        return code;
    return deleteTree(*filesystem, Fs::splitPath(inner));
}

int CorvaneService::pathExists(const std::u16string& path)
{
    EntryRef entry;
    return findEntry(path, entry);
}

int CorvaneService::findEntry(const std::u16string& path, EntryRef& entry)
{
    Fs::LfoFilesystemRef filesystem;
    std::u16string volume, inner;
    if (const int code = resolve(path, filesystem, volume, inner))
        return code;
    Fs::LfoDirectoryEntryRef found = findQuietly(*filesystem, Fs::splitPath(inner));
    if (!found)
        return 5;
    entry = std::move(found);
    return 0;
}

int CorvaneService::renameFile(const std::u16string& source, const std::u16string& destination)
{
    Tovra::Core::TraceScope scope(kClassName, "renameFile");
    Fs::LfoFilesystemRef from;
    Fs::LfoFilesystemRef to;
    std::u16string fromInner, toInner;
    if (const int code = resolvePair(source, destination, from, fromInner, to, toInner))
        return code;
    const Fs::PathComponents fromComponents = Fs::splitPath(fromInner);
    const Fs::PathComponents toComponents = Fs::splitPath(toInner);
    if (fromComponents.empty() || toComponents.empty())
        return 5;
    if (from != to || Fs::joinPath(Fs::parentPathComponents(fromComponents)) !=
                          Fs::joinPath(Fs::parentPathComponents(toComponents)))
        return 12;
    if (!findQuietly(*from, fromComponents))
        return 5;
    Fs::LfoDirectoryEntryRef directory = findQuietly(*from, Fs::parentPathComponents(fromComponents));
    if (!directory)
        return 5;
    const std::u16string oldName = Fs::lastPathComponent(fromComponents);
    const std::u16string newName = Fs::lastPathComponent(toComponents);
    if (oldName != newName) {
        try {
            if (directory->find(newName))
                directory->deleteChild(newName);
        } catch (const ExtLib::XFileError&) {
        }
    }
    directory->renameChild(oldName, newName);
    return findQuietly(*to, toComponents) ? 0 : 5;
}

int CorvaneService::findFiles(const std::u16string& directory, const std::u16string& pattern, std::uint32_t flags,
                              std::vector<std::u16string>& paths)
{
    Fs::LfoFilesystemRef filesystem;
    std::u16string volume, inner;
    if (const int code = resolve(directory, filesystem, volume, inner))
        return code;
    if (!findQuietly(*filesystem, Fs::splitPath(inner)))
        return 5;
    std::vector<std::u16string> found;
    try {
        searchDirectory(*filesystem, inner, lowerCopy(pattern), flags, found);
    } catch (const ExtLib::XFileIoError&) {
        return 5;
    } catch (const ExtLib::XFileError&) {
        return 3;
    }
    if (found.empty())
        return 5;
    for (const auto& path : found)
        paths.push_back(volume + Fs::pathSeparator() + path);
    return 0;
}

std::uint64_t CorvaneService::totalSize(const std::u16string& path, std::uint32_t flags)
{
    Fs::LfoFilesystemRef filesystem;
    std::u16string volume, inner;
    if (resolve(path, filesystem, volume, inner) != 0)
        return 0;
    const Fs::PathComponents whole = Fs::splitPath(path);
    if (whole.empty())
        return 0;
    return sumDirectory(*filesystem, parentOrRoot(Fs::splitPath(inner)), Fs::lastPathComponent(whole), flags);
}

int CorvaneService::createHardLinkWith(const std::u16string& linkPath, const std::u16string& existingPath,
                                       const std::u16string* value)
{
    Fs::LfoFilesystemRef existingFilesystem;
    Fs::LfoFilesystemRef linkFilesystem;
    std::u16string volume, inner, linkVolume, linkInner;
    if (const int code = resolve(existingPath, existingFilesystem, volume, inner, 5))
        return code;
    Fs::LfoDirectoryEntryRef existing = findQuietly(*existingFilesystem, Fs::splitPath(inner));
    if (!existing)
        return 5;
    if (const int code = resolve(linkPath, linkFilesystem, linkVolume, linkInner, 5))
        return code;
    const Fs::PathComponents linkComponents = Fs::splitPath(linkInner);
    if (linkComponents.empty())
        return 5;
    Fs::LfoDirectoryEntryRef directory = findQuietly(*linkFilesystem, Fs::parentPathComponents(linkComponents));
    if (!directory)
        return 5;
    Fs::LfoDirectoryEntryRef link = value != nullptr ? directory->createHardLink(linkInner, existing, *value)
                                                     : directory->createHardLink(linkInner, existing);
    return link ? 0 : 9;
}

int CorvaneService::createHardLink(const std::u16string& linkPath, const std::u16string& existingPath)
{
    return createHardLinkWith(linkPath, existingPath, nullptr);
}

int CorvaneService::createHardLink(const std::u16string& linkPath, const std::u16string& existingPath,
                                   const std::u16string& value)
{
    return createHardLinkWith(linkPath, existingPath, &value);
}

bool CorvaneService::compareTrees(const std::u16string& source, const std::u16string& destination,
                                  std::vector<TreeDifference>& differences)
{
    Tovra::Core::TraceScope scope(kClassName, "compareTrees");
    BackupPrivileges privileges;
    Fs::LfoFilesystemRef from;
    Fs::LfoFilesystemRef to;
    std::u16string fromInner, toInner;
    if (resolvePair(source, destination, from, fromInner, to, toInner) != 0)
        return false;
    compareDirectories(*from, *to, fromInner, toInner, differences);
    return differences.empty();
}

} // namespace Corvane
