// A FAT image made by mkfs.fat and filled by mtools, mounted through the
// filesystem mounter by the FAT engine.
#pragma once

#include "FilesystemTestDoubles.h"

#include "Core/ExtLib/FileError.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/FreeSpace/DefragFile.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proprietary/ProprietaryLfoFilesystem.h"
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace FilesystemTest {

using Status = Fs::FilesystemStatus;

// Runs a shell line; true when it exits with 0.
inline bool run(const std::string& line)
{
    // The assignment puts the sbin folders, where the FAT tools often live, in front of the search
    // path for the first command of the line. Output is dropped; only the exit status counts.
    return std::system(("PATH=/usr/sbin:/sbin:$PATH " + line + " >/dev/null 2>&1").c_str()) == 0;
}

// The status an operation fails with, and the name it reports; -1 when it
// does not fail.
struct Failure {
    int code = -1;
    std::u16string name;
    bool open = false;
};

// Errors of another type than XFileError pass through to the caller. A file error that carries no
// filesystem status gives code -2, so it cannot be taken for success, which stays at -1.
inline Failure failureOf(const std::function<void()>& operation)
{
    Failure failure;
    try {
        operation();
    } catch (const Tovra::ExtLib::XFileError& error) {
        const auto* payload = dynamic_cast<const Fs::ErrorFilesystemError*>(error.getError().get());
        failure.code = payload != nullptr ? payload->status.code() : -2;
        failure.name = error.getFileName();
        failure.open = dynamic_cast<const Tovra::ExtLib::XFileOpenError*>(&error) != nullptr;
    }
    return failure;
}

inline std::string readAll(const Fs::LfoStreamRef& stream)
{
    std::string data(static_cast<std::size_t>(stream->getLength()), '\0');
    // The stream may have been read or written before, so it is rewound first; a short read
    // shrinks the result.
    stream->setPos(0);
    const std::int64_t done = stream->read(data.data(), static_cast<std::int64_t>(data.size()));
    data.resize(static_cast<std::size_t>(done));
    return data;
}

// Tests build the image with makeFat, fill it with put and makeDirectory, then mount it. The
// mtools and fsck helpers open the image file itself, not the mounted filesystem, so they see only
// what has been written to the file.
class FatImageTest : public ::testing::Test {
protected:
    // mkfs.fat with the options; skipped where the tools are missing.
    void makeFat(const std::string& options, std::uint64_t megabytes = 4)
    {
        image = folder.file("fat.img");
        // GTEST_SKIP leaves only this function. Called from a test body, that body goes on with
        // volume unassigned unless it checks for the skip.
        if (!makeImage(image, megabytes, "mkfs.fat " + options) || !run("command -v mcopy")) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        volume = imageVolume(image);
    }
    void put(const std::string& path, const std::string& content)
    {
        const std::string local = folder.file("put.tmp");
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before mcopy reads it.
        std::ofstream(local, std::ios::binary) << content;
        ASSERT_TRUE(run("MTOOLS_SKIP_CHECK=1 mcopy -o -i '" + image + "' '" + local + "' '::" + path + "'")) << path;
    }
    void makeDirectory(const std::string& path)
    {
        ASSERT_TRUE(run("MTOOLS_SKIP_CHECK=1 mmd -i '" + image + "' '::" + path + "'")) << path;
    }
    // The file as mtools reads it; empty when it cannot.
    std::string get(const std::string& path)
    {
        const std::string local = folder.file("get.tmp");
        // Drops the copy left by an earlier call, so that old content cannot pass for the result
        // of this one.
        std::remove(local.c_str());
        if (!run("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "' '::" + path + "' '" + local + "'"))
            return "<missing>";
        return TestSupport::fileContent(local);
    }
    bool fsckClean() { return run("fsck.fat -n '" + image + "'"); }

    std::shared_ptr<Fs::ProprietaryLfoFilesystem> mount(bool readOnly = false)
    {
        Fs::FilesystemStatus status;
        engineVolume = Fs::getFilesystemMounter().getFilesystem(
            status, volume, readOnly ? Fs::mountReadOnly : Fs::mountReadWrite, false);
        // A failed mount is recorded without ending the test; the caller gets null when no engine
        // volume came back.
        EXPECT_TRUE(status.ok()) << status.code();
        return engineVolume ? std::make_shared<Fs::ProprietaryLfoFilesystem>(engineVolume, readOnly) : nullptr;
    }
    void unmount() { Fs::getFilesystemMounter().unmount(volume); }
    // The cast is unchecked: it needs a successful mount and a volume of this engine type.
    Fs::FatProprietaryFilesystem& engine() { return static_cast<Fs::FatProprietaryFilesystem&>(*engineVolume); }
    // The clusters (from the first data cluster) of a file or folder, in order.
    static std::vector<std::int64_t> clustersOf(const std::shared_ptr<Fs::ProprietaryLfoFilesystem>& fs,
                                                const Fs::PathComponents& path)
    {
        const Fs::LfoDirectoryEntryRef entry = fs->getDirectoryEntry(path);
        const Fs::LfoStreamRef stream =
            entry->openStream(entry->getStreamIdByIndex(0), Fs::lfoAttributesOnly, Fs::lfoShareRead, 0);
        // Extents are spread into single clusters: one at 5 with length 3 gives 5, 6, 7.
        std::vector<std::int64_t> clusters;
        for (const auto& extent : Fs::DefragFile(fs, fs->getDefragger()).collectExtents(stream, false))
            for (std::int64_t i = 0; i < extent.length; ++i)
                clusters.push_back(extent.lcn + i);
        return clusters;
    }

    TempFolder folder;
    // Must stay ahead of memory, whose initializer uses this manager; members are initialized in
    // order of declaration.
    FilesystemServices services;
    // The defragmenter's copy buffers.
    bool memory =
        services.manager().addObject(new Tovra::Hal::LargeMemoryAllocationFactory(services.manager()), false) &&
        services.manager().addObject(new Tovra::Hal::ManagedLargeMemoryAllocationFactory(services.manager()), false);
    std::string image;
    Fs::VolumeRef volume;
    Fs::FileBasedFilesystemRef engineVolume;
};

} // namespace FilesystemTest
