// Peer disks on a machine without the peer link.
#include "tovra/src/core/PeerDisks/PeerDisks.h"

#include "tovra/src/core/TargetDevice/DeviceCommand.h"

#include "EngineErrorFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tovra {
namespace {

using PeerDisksTest = Testing::EngineErrorFixture;

TEST_F(PeerDisksTest, NoDeviceBringsPeerDisksWithoutAPeerLink)
{
    EXPECT_FALSE(addRemoteDisks(nullptr));
    std::unique_ptr<deviceCommand> pipe(deviceCommand::makeDevice(1, "@PIPE1", nullptr, nullptr));
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(addRemoteDisks(pipe.get()));
    // Every master and multicast connection type: no peer device is made.
    for (int type : {11, 13, 15, 16})
        EXPECT_EQ(deviceCommand::makeDevice(type, "", nullptr, nullptr), nullptr) << type;
}

} // namespace
} // namespace Tovra
