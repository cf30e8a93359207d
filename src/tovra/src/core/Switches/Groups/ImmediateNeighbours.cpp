#include "tovra/src/core/Switches/Groups/ImmediateNeighbours.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"

#include <filesystem>
#include <system_error>

namespace Tovra {

namespace {

std::string& agentFolder()
{
    static std::string folder;
    return folder;
}

} // namespace

Core::LogManager& getLogManager()
{
    return *Corvane::CorvaneMgr::getStaticHandle().get<Core::LogManager>();
}

bool showLegacyHelpScreen()
{
    Corvane::CorvaneObject* ui = Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI");
    auto* help = dynamic_cast<LegacyHelpScreen*>(ui);
    if (help == nullptr)
        return false;
    help->showHelpScreen();
    return true;
}

void setManagementAgentFolder(const std::string& folder)
{
    agentFolder() = folder;
}

const std::string& getManagementAgentFolder()
{
    return agentFolder();
}

int copyManagementAgentKeyFiles()
{
    Core::TraceScope scope("copyManagementAgentKeyFiles");
    if (agentFolder().empty())
        return 0;
    int copied = 0;
    for (const char* name : {"clientkey.crt", "pubkey.crt"}) {
        const std::filesystem::path source = std::filesystem::path(agentFolder()) / name;
        std::error_code error;
        if (!std::filesystem::is_regular_file(source, error))
            continue;
        if (std::filesystem::copy_file(source, name, std::filesystem::copy_options::overwrite_existing, error))
            ++copied;
    }
    return copied;
}

} // namespace Tovra
