// The management agent's files: its folder read from an installation's
// registry, and the certificates and executable copied out and back.
#include "Platform/HostFileTestSupport.h"
#include "Platform/Process.h"
#include "TestSupport/HiveFixture.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "tovra/src/core/destination/FilePreservation/AgentFiles.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "WindowsRegistry/RegistryOpener.h"
#include "WindowsRegistry/RegistryValue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;
using namespace RegistryTest;

TEST(AgentFiles, FolderOfTheServiceImagePath)
{
    const struct {
        std::u16string imagePath;
        std::u16string folder;
    } cases[] = {
        {u"\"C:\\Program Files\\Agent\\kwctw32.exe\"", u"OS.C:\\Program Files\\Agent"},
        {u"C:\\Program Files\\Agent\\kwctw32.exe", u"OS.C:\\Program Files\\Agent"},
        {u"\"D:\\Agent\\kwctw32.exe", u"OS.D:\\Agent"},
        {u"C:\\kwctw32.exe", u"OS.C:"},
        {u"kwctw32.exe", u""},
        {u"\"\"", u""},
        {u"", u""},
        // Only a drive-letter path below the drive's root names a folder.
        {u"Agent\\kwctw32.exe", u""},
        {u"\\\\?\\C:\\Agent\\kwctw32.exe", u""},
        {u"\\\\server\\share\\kwctw32.exe", u""},
        {u"C:\\Agent\\..\\..\\kwctw32.exe", u""},
        {u"C:\\.\\kwctw32.exe", u""},
        {u"C:Agent\\kwctw32.exe", u""},
        // The path names the agent's executable (in any case).
        {u"C:\\Agent\\KWCTW32.EXE", u"OS.C:\\Agent"},
        {u"C:\\Agent\\other.exe", u""},
        {u"C:\\Agent\\", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentFiles::folderOfImagePath(c.imagePath), c.folder)
            << std::string(c.imagePath.begin(), c.imagePath.end());
}

class AgentFilesOnHost : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        services_->addObject(new Utilities::ConfigurationServer(), false);
        services_->addObject(new Utilities::ResourceManager(), false);
        services_->addObject(new Filesystem::LfoFilesystemManagerImp(&roots_), false);
        services_->addObject(new Corvane::CorvaneService(*services_), false);
        fs::create_directories(dir_ + "/run");
        fs::create_directories(dir_ + "/agent");
        previous_ = fs::current_path();
        fs::current_path(dir_ + "/run");
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        services_.reset();
        HostFolderTest::TearDown();
    }
    // An installation's hives in T:\Windows, the SYSTEM hive grown by reg.
    std::shared_ptr<WindowsRegistry::Registry> registryWith(const std::string& reg)
    {
        const std::string config = dir_ + "/Windows/system32/config/";
        fs::create_directories(config);
        for (const char* name : {"SECURITY", "SOFTWARE", "SYSTEM", "DEFAULT", "SAM"})
            writeBytes(config + name, minimalHive());
        mergeRegistryText(config + "SYSTEM", dir_ + "/system.reg", reg);
        filesystem_.reset(Filesystem::Win32LfoFilesystem::make(u"T:\\"));
        std::int32_t code = -1;
        auto registry = WindowsRegistry::makeRegistry(*filesystem_, {u"Windows"}, false, code);
        EXPECT_EQ(code, 0);
        return registry;
    }

    Filesystem::Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
    std::shared_ptr<Filesystem::LfoFilesystem> filesystem_;
    fs::path previous_;
};

// "Current" picks the control set by its last three digits.
TEST_F(AgentFilesOnHost, FolderFromTheCurrentControlSet)
{
    if (!haveTool("hivexregedit"))
        GTEST_SKIP() << "hivexregedit (libwin-hivex-perl) missing";
    auto registry = registryWith("[HKEY_LOCAL_MACHINE\\X\\Select]\n\"Current\"=dword:00000001\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet001]\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet001\\Services]\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet001\\Services\\dezidide]\n"
                                 "\"ImagePath\"=\"\\\"C:\\\\Program Files\\\\Agent\\\\kwctw32.exe\\\"\"\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet012]\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet012\\Services]\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet012\\Services\\dezidide]\n"
                                 "\"ImagePath\"=\"E:\\\\Tools\\\\kwctw32.exe\"\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet002]\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet002\\Services]\n\n"
                                 "[HKEY_LOCAL_MACHINE\\X\\ControlSet002\\Services\\other]\n\n");
    ASSERT_TRUE(registry);
    EXPECT_EQ(AgentFiles::agentDirectoryOf(*registry), u"OS.C:\\Program Files\\Agent");
    const struct {
        std::uint32_t current;
        std::u16string folder;
    } cases[] = {{12, u"OS.E:\\Tools"}, {1012, u"OS.E:\\Tools"}, {1001, u"OS.C:\\Program Files\\Agent"}, {2, u""}};
    for (const auto& c : cases) {
        WindowsRegistry::RegistryValue current = WindowsRegistry::RegistryValue::makeDword(c.current);
        registry->setValue(0, u"SYSTEM\\Select", u"Current", current);
        EXPECT_EQ(AgentFiles::agentDirectoryOf(*registry), c.folder) << c.current;
    }
    registry->deleteValue(0, u"SYSTEM\\Select", u"Current");
    EXPECT_EQ(AgentFiles::agentDirectoryOf(*registry), u"");
}

// The client key waits in a folder of the current directory that only the
// owner may enter and goes once it is back; the executable comes from the
// program's own folder, never the current directory; a file that cannot be
// copied is reported and the others still go.
TEST_F(AgentFilesOnHost, CertificatesKeptPrivatelyAndPutBackWithTheProgramsExecutable)
{
    writeFile("agent/clientkey.crt", "client");
    EXPECT_FALSE(AgentFiles(u"T:\\agent").saveAgentCertificates()) << "the missing pubkey.crt is reported";
    EXPECT_EQ(readFile("run/agentkeys/clientkey.crt"), "client");
    EXPECT_EQ(fs::status(dir_ + "/run/agentkeys").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(dir_ + "/run/clientkey.crt"));

    fs::remove(dir_ + "/agent/clientkey.crt");
    fs::create_directories(dir_ + "/prog");
    writeFile("prog/kwctw32.exe", "agent");
    writeFile("run/kwctw32.exe", "planted");
    writeFile("run/agentkeys/pubkey.crt", "public");
    Platform::setExecutablePath("T:\\prog\\tovra.exe");
    EXPECT_TRUE(AgentFiles(u"T:\\agent").installAgentFiles());
    EXPECT_EQ(readFile("agent/clientkey.crt"), "client");
    EXPECT_EQ(readFile("agent/pubkey.crt"), "public");
    EXPECT_EQ(readFile("agent/kwctw32.exe"), "agent");
    EXPECT_FALSE(fs::exists(dir_ + "/run/agentkeys/clientkey.crt")) << "the client key stayed behind";

    // The client key is gone now: reported, the other two copied again.
    fs::remove(dir_ + "/agent/pubkey.crt");
    EXPECT_FALSE(AgentFiles(u"T:\\agent").installAgentFiles());
    EXPECT_EQ(readFile("agent/pubkey.crt"), "public");
    Platform::setExecutablePath("");

    // Without a Windows installation there is no folder and nothing is copied.
    EXPECT_TRUE(AgentFiles().installAgentFiles());
    EXPECT_TRUE(AgentFiles().saveAgentCertificates());
    std::u16string folder = u"stale";
    AgentFiles().getAgentDirectory(folder);
    EXPECT_EQ(folder, u"");
}

} // namespace
} // namespace Tovra::Testing
