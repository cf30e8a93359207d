// Opening files by path and copying directory contents.
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/FileOperations/FileOperationHelpers.h"
#include "Filesystem/FileOperations/LfoIostream.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "Utilities/Codecs/Glob.h"

namespace Corvane {

namespace {

namespace Fs = Tovra::Filesystem;
namespace ExtLib = Tovra::ExtLib;
using Tovra::Core::XRuntime;

constexpr const char* kClassName = "CorvaneService";
constexpr std::int32_t kBadSectorStatus = 43;

using Fs::FileOperations::findEntryQuietly;
using Fs::FileOperations::lowerCopy;
using Fs::FileOperations::namesOneChild;

std::uint32_t streamCountQuietly(Fs::LfoDirectoryEntry& entry)
{
    try {
        return entry.getStreamCount();
    } catch (const XRuntime&) {
        return 0;
    }
}

// The first stream of the entry whose type is data, each opened with mode.
Fs::LfoStreamRef openDataStream(Fs::LfoDirectoryEntry& entry, int mode)
{
    const std::uint32_t count = streamCountQuietly(entry);
    for (std::uint32_t index = 0; index < count; ++index) {
        const Fs::StreamId id = entry.getStreamIdByIndex(index);
        Fs::LfoStreamRef stream = entry.openStream(id, mode, Fs::lfoShareAutomatic, 0);
        if (stream && stream->getType() == Fs::StreamId::kData)
            return stream;
    }
    return {};
}

Fs::LfoStreamRef openIfFoundQuietly(Fs::LfoFilesystem& filesystem, const Fs::PathComponents& path, int mode)
{
    try {
        return filesystem.openFileIfFound(path, mode, Fs::StreamId(Fs::StreamId::kData), Fs::lfoShareAutomatic, 0);
    } catch (const XRuntime&) {
        return {};
    }
}

bool isCreateNew(int mode)
{
    return mode == Fs::lfoReadWriteCreateNew || mode == Fs::lfoWriteCreateNew;
}

bool createsMissing(int mode)
{
    return mode == Fs::lfoReadWriteTruncateOrCreate || mode == Fs::lfoWriteTruncateOrCreate ||
           mode == Fs::lfoReadWriteOpenOrCreate || mode == Fs::lfoWriteOpenOrCreate;
}

std::u16string compressedForm(const std::u16string& name)
{
    if (name.empty())
        return name;
    return name.substr(0, name.size() - 1) + u"_";
}

std::u16string childPath(const std::u16string& directory, const std::u16string& name)
{
    return directory + Fs::pathSeparator() + name;
}

// Makes an existing entry deletable; each setter may fail alone.
void clearProtection(Fs::LfoDirectoryEntry& entry)
{
    try {
        entry.setWritable(true);
    } catch (const ExtLib::XFileIoError&) {
    }
    try {
        entry.setHidden(false);
    } catch (const ExtLib::XFileIoError&) {
    }
    try {
        entry.setSystem(false);
    } catch (const ExtLib::XFileIoError&) {
    }
}

// A failure of the copy with its code.
struct CopyFailure {
    int code;
};

// Copies one stream; a read that stops short of the stream's length fails
// the copy (10), a bad sector 15.
void transferStream(Fs::LfoStream& from, Fs::LfoStream& to, std::vector<std::uint8_t>& buffer,
                    FileCopyProgress* progress, std::uint64_t& total, bool& goOn)
{
    try {
        const std::int64_t length = from.getLength();
        std::int64_t copied = 0;
        while (copied < length) {
            const std::int64_t want =
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), length - copied);
            const std::int64_t got = from.read(buffer.data(), want);
            if (got <= 0)
                throw CopyFailure{10};
            if (to.write(buffer.data(), got) != got)
                throw CopyFailure{10};
            copied += got;
            total += static_cast<std::uint64_t>(got);
            if (progress != nullptr)
                goOn = progress->progress(total);
        }
    } catch (const XRuntime& e) {
        std::int32_t status = 44;
        if (e.getError())
            status = Fs::FilesystemErrorClassifier().classify(*e.getError());
        throw CopyFailure{status == kBadSectorStatus ? 15 : 10};
    }
}

} // namespace

int CorvaneService::openFileByPath(const std::u16string& path, int mode, StreamRef& stream)
{
    Tovra::Core::TraceScope scope(kClassName, "openFileByPath");
    stream.reset();
    auto* files = dynamic_cast<Fs::LfoFilesystemManager*>(getManager().getObjectByName("LfoFilesystemManager"));
    if (files == nullptr) {
        std::u16string rest;
        std::unique_ptr<Fs::Win32LfoFilesystem> host(Fs::Win32LfoFilesystem::makeForPath(path, rest));
        if (!host)
            return 6;
        try {
            stream = host->openFileIfFound(Fs::splitPath(rest), mode, Fs::StreamId(Fs::StreamId::kData),
                                           Fs::lfoShareAutomatic, 0);
        } catch (const ExtLib::XFileError&) {
            return 17;
        }
        return stream ? 0 : 5;
    }

    std::u16string volumeString;
    std::u16string innerPath;
    if (!files->getVolumeStringFromPath(path, volumeString, innerPath))
        return 6;
    Fs::LfoFilesystemRef filesystem = files->makeFromVolumeString(volumeString, 0);
    if (!filesystem)
        return 7;
    const Fs::PathComponents components = Fs::splitPath(innerPath);

    StreamRef result;
    if (Fs::LfoDirectoryEntryRef entry = findEntryQuietly(*filesystem, components)) {
        if (isCreateNew(mode))
            return 14;
        result = openDataStream(*entry, mode);
    } else if (createsMissing(mode) && !components.empty()) {
        Fs::LfoDirectoryEntryRef parent = findEntryQuietly(*filesystem, Fs::parentPathComponents(components));
        if (parent) {
            Fs::LfoDirectoryEntryRef created = parent->createChildFile(Fs::lastPathComponent(components), 0);
            if (created) {
                try {
                    result = openDataStream(*created, Fs::lfoReadWriteOpenExisting);
                } catch (const ExtLib::XFileOpenError&) {
                    result.reset();
                }
            }
        } else {
            result = openIfFoundQuietly(*filesystem, components, mode);
        }
    } else {
        result = openIfFoundQuietly(*filesystem, components, mode);
    }
    if (!result)
        return 5;
    stream = std::move(result);
    return 0;
}

int CorvaneService::openFileStream(const std::u16string& path, int mode, Fs::basic_lfo_iostream<char>** place)
{
    if (place == nullptr)
        return 16;
    StreamRef stream;
    const int code = openFileByPath(path, mode, stream);
    if (code == 0)
        *place = new Fs::basic_lfo_iostream<char>(std::move(stream), true);
    return code;
}

CorvaneService::EntryRef CorvaneService::createDirectoryPath(Fs::LfoFilesystem& filesystem,
                                                            const Fs::PathComponents& components,
                                                            std::uint32_t creationAttribute)
{
    if (Fs::LfoDirectoryEntryRef whole = findEntryQuietly(filesystem, components))
        return whole;
    Fs::PathComponents prefix;
    Fs::LfoDirectoryEntryRef entry;
    for (const auto& component : components) {
        prefix.push_back(component);
        entry = findEntryQuietly(filesystem, prefix);
        if (!entry)
            entry = filesystem.createDirectory(prefix, creationAttribute);
    }
    return entry;
}

void CorvaneService::copyEntryAttributes(Fs::LfoDirectoryEntry& destination, Fs::LfoDirectoryEntry& source,
                                         std::uint32_t flags, bool withAttributes)
{
    if ((flags & kCopyAttributes) == 0) {
        const std::u16string name = destination.getName();
        if (name == u"IO.SYS" || name == u"MSDOS.SYS" || name == u"IBMDOS.COM" || name == u"IBMBIO.COM") {
            destination.setSystem(true);
            destination.setHidden(true);
            destination.setWritable(false);
        }
        return;
    }
    try {
        std::vector<std::uint8_t> descriptor;
        if (source.getSecurityDescriptor(descriptor))
            destination.setSecurityDescriptor(descriptor);
    } catch (const ExtLib::XFileIoError&) {
    }
    try {
        destination.setCreationDateTime(source.getCreationDateTime());
    } catch (const ExtLib::XFileIoError&) {
    }
    try {
        destination.setModifiedDateTime(source.getModifiedDateTime());
    } catch (const ExtLib::XFileIoError&) {
    }
    try {
        destination.setLastAccessDateTime(source.getLastAccessedDateTime());
    } catch (const ExtLib::XFileIoError&) {
    }
    if (withAttributes) {
        destination.setSystem(source.isSystem());
        destination.setHidden(source.isHidden());
        destination.setArchive(source.isArchive());
        destination.setWritable(source.isWritable());
    }
}

int CorvaneService::copyDirectoryContents(const std::u16string& sourceDirectory,
                                          const std::u16string& destinationDirectory, Fs::LfoFilesystem& source,
                                          Fs::LfoFilesystem& destination, std::u16string& pattern,
                                          std::u16string& newName, FileCopyProgress* progress, std::uint64_t& total,
                                          std::uint32_t flags, std::vector<std::uint8_t>& buffer,
                                          std::uint32_t creationAttribute)
{
    Tovra::Core::TraceScope scope(kClassName, "copyDirectoryContents");
    if (buffer.size() < kTransferBufferSize)
        buffer.resize(kTransferBufferSize);
    auto& records = mHardLinkRecords[&source];
    try {
        Fs::LfoDirectoryEntryRef from = findEntryQuietly(source, Fs::splitPath(sourceDirectory));
        if (!from)
            return 5;
        Fs::LfoDirectoryIteratorRef iterator = from->getIterator(pattern);
        if (!iterator || iterator->atEnd()) {
            const std::u16string compressed = compressedForm(pattern);
            iterator = from->getIterator(compressed);
            if (!iterator || iterator->atEnd())
                return 5;
            pattern = compressed;
            newName = compressedForm(newName);
        }
        const std::u16string lowerPattern = lowerCopy(pattern);
        Tovra::Utilities::Glob matcher(lowerPattern, true);

        const Fs::PathComponents destinationComponents = Fs::splitPath(destinationDirectory);
        Fs::LfoDirectoryEntryRef to = findEntryQuietly(destination, destinationComponents);
        if (!to)
            to = createDirectoryPath(destination, destinationComponents, creationAttribute);
        if (!to)
            return 8;
        copyEntryAttributes(*to, *from, flags, !destinationComponents.empty());

        int result = 0;
        bool goOn = true;
        for (; !iterator->atEnd(); iterator->positionAtNext()) {
            Fs::LfoDirectoryEntryRef entry = iterator->get();
            if (!entry)
                continue;
            const std::u16string name = entry->getName();
            if (matcher.matches(lowerCopy(name)) != 0)
                continue;
            if (!entry->isFile()) {
                if (!entry->isDirectory() || (flags & kCopyRecursive) == 0)
                    continue;
                const int code =
                    !namesOneChild(name)
                        ? 8
                        : copyDirectoryContents(childPath(sourceDirectory, name), childPath(destinationDirectory, name),
                                                source, destination, pattern, newName, progress, total, flags, buffer,
                                                creationAttribute);
                // An empty subdirectory (5) neither fails the copy nor hides
                // an earlier failure.
                if (code != 0 && code != 5) {
                    if (result == 0)
                        result = code;
                    if ((flags & kCopyStopOnError) != 0)
                        return code;
                }
                if (code == 13)
                    return code;
                continue;
            }

            const std::u16string targetName = newName.empty() ? name : newName;
            // Nothing outside the two directories is read or written: a back-end
            // may reach the entry again by its name.
            if (!namesOneChild(name) || !namesOneChild(targetName))
                return 9;
            if (Fs::LfoDirectoryEntryRef existing = to->find(targetName)) {
                clearProtection(*existing);
                to->deleteChild(targetName);
            }
            const std::u16string targetPath = childPath(destinationDirectory, targetName);

            if (entry->getNumberOfHardLinks() > 1 && destination.supportsHardLinks()) {
                const std::uint64_t id = entry->getId();
                auto recorded = records.find(id);
                if (recorded != records.end()) {
                    Fs::LfoDirectoryEntryRef target = findEntryQuietly(destination, Fs::splitPath(recorded->second));
                    if (!target || !to->createHardLink(targetPath, target))
                        return 4;
                    continue;
                }
                records[id] = targetPath;
            }

            Fs::LfoDirectoryEntryRef created;
            try {
                created = to->createChildFile(targetName, 0);
            } catch (const ExtLib::XFileError&) {
                throw;
            } catch (const XRuntime&) {
                created.reset();
            }
            if (!created)
                return 9;

            // A file that cannot be copied whole is not left half-written.
            auto dropPartial = [&] {
                try {
                    to->deleteChild(targetName);
                } catch (const XRuntime&) {
                }
            };
            try {
            const std::uint32_t streams = entry->getStreamCount();
            for (std::uint32_t index = 0; index < streams; ++index) {
                const Fs::StreamId id = entry->getStreamIdByIndex(index);
                Fs::LfoStreamRef input;
                try {
                    input = entry->openStream(id, Fs::lfoReadOpenExisting, Fs::lfoShareAutomatic, 0);
                } catch (const ExtLib::XFileOpenError&) {
                    throw CopyFailure{10};
                }
                if (!input)
                    throw CopyFailure{10};
                if (input->getType() != Fs::StreamId::kData)
                    continue;
                Fs::LfoStreamRef output;
                try {
                    output = created->openStream(
                        id, id.name.empty() ? Fs::lfoReadWriteOpenExisting : Fs::lfoReadWriteTruncateOrCreate,
                        Fs::lfoShareAutomatic, 0);
                } catch (const ExtLib::XFileOpenError&) {
                    throw CopyFailure{9};
                }
                if (!output)
                    throw CopyFailure{9};
                transferStream(*input, *output, buffer, progress, total, goOn);
                output->close();
                if (!goOn)
                    return 13;
            }
            } catch (...) {
                dropPartial();
                throw;
            }
            copyEntryAttributes(*created, *entry, flags, true);
        }
        return result;
    } catch (const CopyFailure& failure) {
        return failure.code;
    } catch (const ExtLib::XFileIoError&) {
        return 5;
    } catch (const ExtLib::XFileError&) {
        return 3;
    }
}

} // namespace Corvane
