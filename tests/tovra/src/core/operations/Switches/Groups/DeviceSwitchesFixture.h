// The groups fixture with the session, image I/O and NTFS engine state reset
// around every test, and a switchable TCP/IP check.
#pragma once

#include "GroupsFixture.h"

#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/TcpTransport.h"
#include "tovra/src/core/run/RunOptions/ImageIoState.h"
#include "tovra/src/core/run/RunOptions/NtfsEngineState.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "OpticalMedia/CdrLib.h"

#include <string>

namespace Tovra::Testing {

class DeviceSwitchesFixture : public GroupsFixture {
protected:
    void SetUp() override
    {
        GroupsFixture::SetUp();
        resetDeviceState();
    }

    void TearDown() override
    {
        resetDeviceState();
        GroupsFixture::TearDown();
    }

    static void resetDeviceState()
    {
        sessionSwitchState() = SessionSwitchState{};
        resetMcastClient();
        tcpipUsable() = true;
        setMcastPacketDriverProbe(&probeTcpip);
        loopbackUsable() = true;
        setTcpipLoopbackProbe(&probeLoopback);
        imageIoOptions() = ImageIoOptions{};
        CDRLIB_CloseLog();
        setNtfsEngineDefaults();
    }

    static bool& tcpipUsable()
    {
        static bool usable = true;
        return usable;
    }
    // An interface with a loopback address is up.
    static bool& loopbackUsable()
    {
        static bool usable = true;
        return usable;
    }

    // The message of the usage error a switch text raises.
    static std::string errorText(const std::string& text) { return usageErrorOf(text).getText(); }

    static std::string usage(const std::string& shown) { return "Switch usage error, usage: -" + shown; }

private:
    static bool probeTcpip() { return tcpipUsable(); }
    static bool probeLoopback() { return loopbackUsable(); }
};

} // namespace Tovra::Testing
