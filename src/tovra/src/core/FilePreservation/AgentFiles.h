// The management agent's files carried across imaging: its certificates
// saved before the computer leaves its installed Windows, and put back
// with the agent's executable into a restored installation.
#pragma once

#include "WindowsRegistry/Registry.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace Tovra {

class AgentFiles {
public:
    static constexpr const char16_t* kClientKey = u"clientkey.crt";
    static constexpr const char16_t* kPublicKey = u"pubkey.crt";
    static constexpr const char16_t* kExecutable = u"kwctw32.exe";

    // A folder already known spares the look-up.
    explicit AgentFiles(std::u16string agentDirectory = {});

    // The cached folder, looked up while it is empty.
    void getAgentDirectory(std::u16string& folder);
    // The folder the default installation's registry names ("OS.C:\..."),
    // or empty.
    void findAgentDirectory(std::u16string& folder);
    // The registry of the Windows installation that boots by default, or none.
    void openInstalledSystemRegistry(std::shared_ptr<WindowsRegistry::Registry>& registry);

    // Both certificates from the agent's folder into the current directory.
    void saveAgentCertificates();
    // Both certificates and the executable from the current directory into
    // the agent's folder; the mounted filesystems flushed after.
    void installAgentFiles();

    // The agent's folder of a registry's service entry, or empty.
    static std::u16string agentDirectoryOf(WindowsRegistry::Registry& registry);
    // The "OS." folder of an "ImagePath" value: quotes dropped, cut at the
    // last backslash; empty unless it is a drive-letter path without "."
    // or ".." components.
    static std::u16string folderOfImagePath(std::u16string imagePath);

private:
    // The names copied out of the agent's folder or into it; false without
    // a folder or a file service.
    bool copyAgentFiles(std::initializer_list<const char16_t*> names, bool intoFolder);

    std::u16string mAgentDirectory;
};

} // namespace Tovra
