// Disk images with real partition tables, their graphs and the volume
// containers over them, and the layouts the real tools print.
#pragma once

#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "PartitionNode/GraphTestSupport.h"
#include "Utilities/Resources/XDisplayableError.h"
#include "VolumeProperties/AssertCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace VolumeTest {

namespace Disk = Tovra::Disk;

// sfdisk -d without the label id and with the image's name taken out.
inline std::string sfdiskDump(const std::filesystem::path& image)
{
    std::string out = GraphTest::run("sfdisk -d '" + image.string() + "'");
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("label-id:", 0) == 0 || line.rfind("device:", 0) == 0) {
            continue;
        }
        const std::size_t at = line.find(image.string());
        if (at != std::string::npos) {
            line.replace(at, image.string().size(), "IMG");
        }
        kept += line + "\n";
    }
    return kept;
}

// The partition lines of sgdisk -p.
inline std::string sgdiskTable(const std::filesystem::path& image)
{
    const std::string out = GraphTest::sgdisk(image, "-p");
    const std::size_t at = out.find("Number");
    return at == std::string::npos ? out : out.substr(at);
}

inline std::uint32_t messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Tovra::Utilities::XDisplayableError& e) {
        return e.getMessageId();
    }
    return 0;
}

class ContainerFixture : public GraphTest::GraphFixture {
protected:
    Disk::VolumeEventManager events;
};

} // namespace VolumeTest
