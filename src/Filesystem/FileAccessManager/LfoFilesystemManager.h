// Entry to the logical file-access layer: the volume a path names, served
// through a proxy that survives changes of back-end.
#pragma once

#include "Core/CorvaneObject.h"
#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Path/PathTranslator.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

// Open flags of makeFromPath and makeFromVolumeString.
enum LfoManagerOpenFlags : std::uint32_t {
    lfoReadOnly = 1,
    lfoForce = 2,
    lfoNativeOnly = 4,
    lfoProprietaryOnly = 8,
};

// The base answers as a layer that serves no volume.
class LfoFilesystemManager : public Corvane::CorvaneObject {
public:
    ~LfoFilesystemManager() override = default;

    virtual LfoFilesystemRef makeFromVolumeString(const std::u16string& volumeString, std::uint32_t flags)
    {
        return {};
    }
    virtual bool addFilesystem(const std::u16string& name, std::uint32_t driveType, LfoFilesystemRef filesystem,
                               bool native)
    {
        return false;
    }
    // Withdraws a filesystem added under the name; false when the name does
    // not hold that filesystem.
    virtual bool removeFilesystem(const std::u16string& name, const LfoFilesystemRef& filesystem) { return false; }
    // Releases the filesystem; nothing takes an offered filesystem.
    virtual bool offerFilesystem(std::uint32_t, LfoFilesystemRef filesystem, std::uint32_t)
    {
        filesystem.reset();
        return false;
    }
    virtual bool getDriverLetterFromVolumeString(const std::u16string& text, char& letter) { return false; }
    virtual void cleanupFilesystems() {}
    virtual void cleanupNonNativeFilesystems() {}
    virtual bool getVolumeStringFromPath(const std::u16string& path, std::u16string& volumeString,
                                         std::u16string& innerPath)
    {
        return false;
    }
    virtual std::vector<FilesystemDescriptor> getFilesystemDescriptors(std::uint32_t driveTypeMask) { return {}; }
    virtual bool getFilesystemDescriptor(const std::u16string& path, FilesystemDescriptor& descriptor)
    {
        return false;
    }
    // The partition key is the volume's first block on the disk.
    virtual void removeFilesystemsOnPartition(std::int32_t disk, std::uint64_t partitionKey, bool announceFormat) {}
    // The own engines' filesystem of the path's volume, mounted for writing.
    virtual FileBasedFilesystemRef getFileBasedFilesystem(const std::u16string& path) { return {}; }
    virtual bool isSameFilesystem(const std::u16string& a, const std::u16string& b) { return false; }
    // Announces the end of the partition's format.
    virtual void releaseFilesystem(std::int32_t disk, std::uint64_t partitionKey) {}
    virtual void releaseFilesystemByPath(const std::u16string& path) {}
    virtual void releaseFilesystem(const FilesystemDescriptor& descriptor) {}
    virtual void flushFilesystems() {}
    // The manager owns the translator; a layer that serves no volume drops it.
    virtual void addPathTranslator(std::unique_ptr<PathTranslator> translator) {}

    // Why the last makeFromVolumeString gave nothing: the status of the own
    // engines' refused mount of the volume; fsOk when no mount was refused.
    virtual FilesystemStatus getLastRefusal() { return FilesystemStatus(); }

    // Empty when no volume serves the path; innerPath receives the path
    // within the volume.
    LfoFilesystemRef makeFromPath(const std::u16string& path, std::uint32_t flags, std::u16string& innerPath);
};

} // namespace Tovra::Filesystem
