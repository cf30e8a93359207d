// The management agent's files carried across imaging: its certificates
// saved before the computer leaves its installed Windows, and put back
// with the agent's executable into a restored installation.
#pragma once

#include "WindowsRegistry/Registry.h"

namespace Corvane {
class CorvaneService;
}

#include <initializer_list>
#include <memory>
#include <string>

namespace Tovra {

class AgentFiles {
public:
    static constexpr const char16_t* kClientKey = u"clientkey.crt";
    static constexpr const char16_t* kPublicKey = u"pubkey.crt";
    static constexpr const char16_t* kExecutable = u"kwctw32.exe";
    // The certificates wait between the two runs in this folder of the
    // current directory, which only the program's account may enter.
    static constexpr const char16_t* kKeyFolder = u"agentkeys";

    // A folder already known spares the look-up.
    explicit AgentFiles(std::u16string agentDirectory = {});

    // The cached folder, looked up while it is empty.
    void getAgentDirectory(std::u16string& folder);
    // The folder the default installation's registry names ("OS.C:\..."),
    // or empty.
    void findAgentDirectory(std::u16string& folder);
    // The registry of the Windows installation that boots by default, or none.
    void openInstalledSystemRegistry(std::shared_ptr<WindowsRegistry::Registry>& registry);

    // Both certificates from the agent's folder into the private folder of
    // the current directory. False when a copy failed (each is reported).
    bool saveAgentCertificates();
    // Both certificates from the private folder and the executable from the
    // program's own folder into the agent's folder, the client key deleted
    // once it is back; the mounted filesystems flushed after. False when a
    // copy failed (each is reported).
    bool installAgentFiles();

    // The agent's folder of a registry's service entry, or empty.
    static std::u16string agentDirectoryOf(WindowsRegistry::Registry& registry);
    // The "OS." folder of an "ImagePath" value: quotes dropped, cut at the
    // last backslash; empty unless it is a drive-letter path without "."
    // or ".." components naming the agent's executable.
    static std::u16string folderOfImagePath(std::u16string imagePath);
    // The folder of the program's executable, or empty.
    static std::u16string programFolder();

private:
    // Each source file copied into the folder; a failure is shown and
    // makes the result false.
    static bool copyEach(::Corvane::CorvaneService& files, std::initializer_list<std::u16string> sources,
                         const std::u16string& folder);

    std::u16string mAgentDirectory;
};

} // namespace Tovra
