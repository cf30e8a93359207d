// An NTFS volume of an image file with its stream server loaded, as the
// mount has it before the directories: for the tests of $Volume and $LogFile.
// And a test over an image file that the engine mounts whole.
#pragma once

#include "TestSupport/NtfsImageFiles.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Utilities/ConfigurationServer.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace NtfsTest {

inline Tovra::Filesystem::VolumeRef openVolume(const std::string& image, std::uint64_t blockSize = 512)
{
    return std::make_shared<FileVolume>(std::make_shared<FileDevice>(image, 0, 0, blockSize));
}

struct LoadedVolume {
    explicit LoadedVolume(const std::string& image, bool writable = false)
        : node(openVolume(image)), volume(node, 0x0300)
    {
        std::vector<std::uint8_t> boot(512);
        node->getBlockDevice()->read(0, 1, boot.data());
        Tovra::Filesystem::FilesystemStatus status;
        if (writable)
            volume.promoteReadOnlyToReadWrite(status);
        ok = volume.initialiseFilesystemConstants(boot.data()) && volume.initialiseStreamServer();
    }
    Tovra::Filesystem::VolumeRef node;
    Tovra::Filesystem::NTFSFilesystem volume;
    bool ok = false;
};

// Runs the shell commands in the image's ntfs-3g mount; ntfs-3g has
// written everything back when this returns. 0 when they succeeded.
inline int inFuseMount(const std::string& image, const std::string& mount, const std::string& commands,
                       const std::string& options = "")
{
    ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
    return run("ntfs-3g -o no_detach" + options + " '" + image + "' '" + mount + "' & p=$!; for i in $(seq 100); do " +
               "mountpoint -q '" + mount + "' && break; sleep 0.05; done; (cd '" + mount + "' && " + commands +
               "); r=$?; fusermount -u '" + mount + "'; wait $p; exit $r");
}

// The descriptor of a file as ntfssecaudit -v dumps it in hex.
inline std::vector<std::uint8_t> auditedDescriptor(const std::string& image, const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    const std::regex line("^\\s+[0-9a-f]{6}  ((?:[0-9a-f]{8} ?)+)$");
    std::istringstream in(output("ntfssecaudit -v '" + image + "' '" + path + "' 2>&1"));
    for (std::string row; std::getline(in, row);) {
        std::smatch m;
        if (!std::regex_match(row, m, line))
            continue;
        std::istringstream ws(m[1].str());
        for (std::string w; ws >> w;)
            for (std::size_t i = 0; i < w.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoul(w.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// An image file's volume mounted through the engine's mount facet, with
// the engine services' settings store the directories read.
class MountedVolumeTest : public ::testing::Test {
protected:
    MountedVolumeTest() { services_.addObject(settings_, false); }
    ~MountedVolumeTest() override
    {
        services_.removeObject(settings_);
        delete settings_;
    }
    Tovra::Filesystem::FileBasedFilesystemRef mount(std::int32_t mountType)
    {
        Tovra::Filesystem::NTFSMountFacet facet;
        Tovra::Filesystem::FilesystemStatus status;
        auto volume = facet.mount(status, openVolume(image_), nullptr, mountType, Tovra::Filesystem::forceNone);
        EXPECT_EQ(status.code(), Tovra::Filesystem::FilesystemStatus::fsOk);
        return volume;
    }
    // The tool's output for the image, its errors included.
    std::string tool(const std::string& command) { return output(command + " '" + image_ + "' 2>&1"); }
    // ntfsfix, ntfsresize and ntfssecaudit find nothing wrong.
    void expectToolsAccept()
    {
        EXPECT_EQ(run("ntfsfix -n '" + image_ + "' >/dev/null 2>&1"), 0) << tool("ntfsfix -n");
        const std::string resize = tool("ntfsresize --info --force --no-progress-bar");
        EXPECT_NE(resize.find("You might resize at"), std::string::npos) << resize;
        EXPECT_EQ(resize.find("mismatch"), std::string::npos) << resize;
        const std::string audit = tool("ntfssecaudit -a");
        EXPECT_NE(audit.find("No errors were found"), std::string::npos) << audit;
    }

    Folder folder_;
    std::string image_ = folder_ / "volume.img";
    std::string mount_ = folder_ / "m";
    Corvane::CorvaneMgr services_{false};
    Tovra::Utilities::ConfigurationServer* settings_ = new Tovra::Utilities::ConfigurationServer();
};

} // namespace NtfsTest
