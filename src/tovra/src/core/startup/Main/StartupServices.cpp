#include "tovra/src/core/startup/Main/StartupServices.h"

#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Process.h"
#include "Startup/ServiceLevels.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/CommandLine/CorvaneErrorId.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <cctype>
#include <cstdio>

namespace Tovra {

namespace {

template <class Service, class... Arguments>
void registerWhenMissing(Corvane::CorvaneMgr& manager, const char* name, bool critical, Arguments&&... arguments)
{
    if (manager.getObjectByName(name) != nullptr)
        return;
    auto* service = new Service(std::forward<Arguments>(arguments)...);
    if (!manager.addObject(service, critical))
        delete service;
}

// The cloner's source already on a peer or another link.
bool sourceOnLink()
{
    CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
    ClonePoint* source = engine != nullptr ? engine->getCurrentSource() : nullptr;
    return source != nullptr && source->getDevice() != nullptr && source->getDevice()->getDeviceType() != 0;
}

} // namespace

void ensureLevelZeroServices(Corvane::CorvaneMgr& manager)
{
    registerWhenMissing<Utilities::ConfigurationServer>(manager, "ConfigurationServer", false, manager);
    registerWhenMissing<Core::AtExitManager>(manager, "AtExitManager", false, manager.isCriticalExitManager());
    registerWhenMissing<Utilities::CorvaneErrorId>(manager, "CorvaneErrorId", true);
    registerWhenMissing<Utilities::ResourceManager>(manager, "ResourceManager", false);
}

void bringUpBasicLevel(Corvane::CorvaneMgr& manager)
{
    Corvane::initBasicLevel(manager, manager);
}

void bringUpFullLevel(Corvane::CorvaneMgr& manager)
{
    Corvane::initFullLevel(manager);
}

OldTovraUI* createLegacyInterface(Corvane::CorvaneMgr& manager)
{
    auto* ui = new OldTovraUI(&manager);
    ui->setNetworkCheck(MCastCheckForPktDrv);
    ui->setSourceOnLinkCheck(sourceOnLink);
    return ui;
}

TovraClonerImpl* createCloneEngine(Corvane::CorvaneMgr& manager, OldTovraUI* ui)
{
    return new TovraClonerImpl(manager, ui);
}

OldTovraUI* registeredInterface(Corvane::CorvaneMgr& manager)
{
    return dynamic_cast<OldTovraUI*>(manager.getObjectByName("OldTovraUI"));
}

OldTovraUI* createInterfaceWhenWanted(Corvane::CorvaneMgr& manager)
{
    if (OldTovraUI* ui = registeredInterface(manager))
        return ui;
    // A batch run shows and asks nothing: it has no interface.
    if (legacyRunFlags().batch)
        return nullptr;
    OldTovraUI* ui = createLegacyInterface(manager);
    if (!manager.addObject(ui, false)) {
        delete ui;
        return nullptr;
    }
    if (TovraClonerImpl* engine = getTovraClonerImpl(manager))
        engine->attachInterface(*ui);
    return ui;
}

const char* GetExecutableName(const char* argv0)
{
    static char name[4096];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    if (length == 0 || length >= sizeof name)
        std::snprintf(name, sizeof name, "%s", argv0 != nullptr ? argv0 : "");
    return name;
}

std::string& programFileName()
{
    static std::string name;
    return name;
}

void setProgramFileName(const char* argv0)
{
    std::string text = argv0 != nullptr ? argv0 : "";
    std::size_t cut = text.rfind('\\');
    if (cut == std::string::npos)
        cut = text.rfind('/');
    if (cut != std::string::npos)
        text.erase(0, cut + 1);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text.find('.') == std::string::npos)
        text += ".EXE";
    programFileName() = text;
}

const std::string& getProgramFileName()
{
    return programFileName();
}

} // namespace Tovra
