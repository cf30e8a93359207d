// An NTFS volume of an image file with its stream and cluster servers, as
// the mount leaves it, open for writing unless asked otherwise.
#pragma once

#include "TestSupport/NtfsImageFiles.h"

#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamProxy.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <memory>
#include <string>
#include <vector>

namespace NtfsTest {

struct EngineVolume {
    explicit EngineVolume(const std::string& image, bool writable = true)
        : device(std::make_shared<FileDevice>(image)), node(std::make_shared<FileVolume>(device)),
          volume(std::make_shared<Tovra::Filesystem::NTFSFilesystem>(node, 0x0301))
    {
        std::vector<std::uint8_t> boot(512);
        device->read(0, 1, boot.data());
        Tovra::Filesystem::FilesystemStatus status;
        if (writable)
            volume->promoteReadOnlyToReadWrite(status);
        ok = volume->initialiseFilesystemConstants(boot.data()) && volume->initialiseStreamServer();
        auto clusters = std::make_shared<Tovra::Filesystem::NTFSBitmapClusterServer>(volume->getStreamServer());
        ok = ok && clusters->detect();
        if (ok)
            volume->setClusterServer(clusters);
    }
    Tovra::Filesystem::NTFSClusterServer& clusters() const { return *volume->getClusterServer(); }
    Tovra::Filesystem::StreamRef stream(std::uint64_t record, std::uint32_t type = 0x80,
                                        const std::u16string& name = u"") const
    {
        return std::make_shared<Tovra::Filesystem::NTFSStreamProxy>(
            volume->getStreamServer()->getStreamHandle(record, type, name), 2);
    }
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> node;
    std::shared_ptr<Tovra::Filesystem::NTFSFilesystem> volume;
    bool ok = false;
};

} // namespace NtfsTest
