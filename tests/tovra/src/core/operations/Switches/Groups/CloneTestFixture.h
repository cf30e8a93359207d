// GroupsFixture with fakes for what the CLONE parser reaches beyond the
// settings: locators, multicast session, peer link, preserved files and
// CD/DVD drives, all reset around each test.
#pragma once

#include "GroupsFixture.h"

#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "tovra/src/core/operations/Switches/Groups/CloneServices.h"
#include "tovra/src/core/operations/Switches/KxCrypt.h"
#include "tovra/src/core/operations/Switches/Locators.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {

// A session or peer that answers as told.
class FakeRemote : public Remote {
public:
    FakeRemote(bool connects, int option, std::function<void()> onConnect, std::vector<std::string>* contacted)
        : connects_(connects), option_(option), onConnect_(std::move(onConnect)), contacted_(contacted)
    {
    }
    bool connect(int deviceKind, const char* sessionText, bool checkVersion) override
    {
        if (contacted_ != nullptr)
            contacted_->push_back(std::to_string(deviceKind) + " " + sessionText + (checkVersion ? " checked" : ""));
        if (onConnect_)
            onConnect_();
        return connects_;
    }
    int getTransferOption() override { return option_; }

private:
    bool connects_;
    int option_;
    std::function<void()> onConnect_;
    std::vector<std::string>* contacted_;
};

class FakePoint : public ClonePoint {};

class FakeCloneServices : public CloneServices {
public:
    std::unique_ptr<Remote> createRemote() override
    {
        return std::make_unique<FakeRemote>(connects, sessionOption, onConnect, &contacted);
    }
    ClonePoint* IsRemote() override { return peerToPeer ? &point : nullptr; }
    int CDRLIB_GetDriveCount() override { return cdDrives; }

    bool connects = true;
    int sessionOption = -1;
    std::function<void()> onConnect;
    std::vector<std::string> contacted;
    bool peerToPeer = false;
    int cdDrives = 0;
    FakePoint point;
};

class CloneFixture : public GroupsFixture {
protected:
    void SetUp() override
    {
        GroupsFixture::SetUp();
        resetCloneState();
        services_ = std::make_shared<FakeCloneServices>();
        setCloneServices(services_);
    }

    void TearDown() override
    {
        setCloneServices(nullptr);
        resetCloneState();
        GroupsFixture::TearDown();
    }

    static void resetCloneState()
    {
        sessionSwitchState() = SessionSwitchState{};
        imageTimeStampRequest() = TimeStampRequest{};
        setMcastPacketDriverProbe(nullptr);
        setLocatorServices(nullptr);
        setKxCryptFlag(false);
        setScriptFile("");
    }

    FakeCloneServices& services() { return *services_; }

private:
    std::shared_ptr<FakeCloneServices> services_;
};

} // namespace Tovra::Testing
