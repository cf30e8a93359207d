// An image path as shown: the volume part before its first separator
// becomes the drive as the device's drive list names it.
#include "tovra/src/core/images/ImageFile/DisplayPath.h"

#include "QuietDevice.h"
#include "format/ImageLayout/ImageFileFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tovra {
namespace {

// Knows the drives keyed "2:1" (letter D) and "2:2" (no letter).
class DrivesDevice : public Testing::QuietDevice {
public:
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override
    {
        std::memset(&info, 0, sizeof info);
        if (name.rfind("2:1\\", 0) == 0)
            std::strcpy(info.path, "D:");
        else if (name.rfind("2:2\\", 0) == 0)
            std::strcpy(info.path, "2:2:");
        else
            return false;
        return true;
    }
};

class DisplayPath : public Testing::ImageFileFixture {};

TEST_F(DisplayPath, TheVolumePartBecomesTheDrivesName)
{
    DrivesDevice device;
    const std::pair<const char*, const char*> cases[] = {
        {"2:1\\x.tov", "D:\\x.tov"},
        {"2:1\\dir\\x.tov", "D:\\dir\\x.tov"},
        {"2:2\\x.tov", "2:2:\\x.tov"},
        {"3:1\\x.tov", "3:1\\x.tov"},    // no such drive
        {"\\x.tov", "\\x.tov"},          // the separator first
        {"x.tov", "x.tov"},              // no separator
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(displayPathOnDevice(&device, path), shown) << path;
    EXPECT_EQ(displayPathOnDevice(nullptr, "2:1\\x.tov"), "2:1\\x.tov");
    // Without an engine nobody names the drive.
    EXPECT_EQ(generateDisplayPathString("2:1\\x.tov"), "2:1\\x.tov");
}

} // namespace
} // namespace Tovra
