// Peer disks come only from the master device of a live peer session.
#include "tovra/src/core/network/PeerDisks/PeerDisks.h"

#include "tovra/src/core/network/PeerLink/McastTransport.h"
#include "tovra/src/core/network/PeerLink/RemoteComm.h"
#include "tovra/src/core/network/PeerSlave/PeerDevices.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include "EngineErrorFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tovra {
namespace {

using PeerDisksTest = Testing::EngineErrorFixture;

TEST_F(PeerDisksTest, OnlyAConnectedPeerMasterBringsPeerDisks)
{
    registerPeerDevices();
    EXPECT_FALSE(addRemoteDisks(nullptr));
    std::unique_ptr<deviceCommand> pipe(deviceCommand::makeDevice(1, "@PIPE1", nullptr, nullptr));
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(addRemoteDisks(pipe.get()));
    // Master devices of every master type, but no session: nothing added.
    const struct {
        int type;
        bool channel;
    } cases[] = {{11, true}, {13, false}, {15, false}, {16, true}};
    for (const auto& c : cases) {
        std::unique_ptr<deviceCommand> master(deviceCommand::makeDevice(c.type, "", nullptr, nullptr));
        ASSERT_NE(master, nullptr) << c.type;
        EXPECT_EQ(master->getDeviceType(), kDeviceRemoteMaster);
        EXPECT_EQ(master->getRemoteComm() != nullptr, c.channel) << c.type;
        EXPECT_FALSE(addRemoteDisks(master.get())) << c.type;
    }
    for (int type : {10, 12, 14}) {
        std::unique_ptr<deviceCommand> slave(deviceCommand::makeDevice(type, "", nullptr, nullptr));
        ASSERT_NE(slave, nullptr) << type;
        EXPECT_EQ(slave->getDeviceType(), kDeviceRemoteSlave);
        EXPECT_EQ(slave->getRemoteComm() != nullptr, type == 10) << type;
    }
    resetMcastClient();
}

} // namespace
} // namespace Tovra
