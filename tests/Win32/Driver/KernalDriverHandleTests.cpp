#include "Win32/Driver/KernalDriverHandle.h"

#include "Platform/Machine.h"
#include "Platform/ServiceControl.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using Tovra::Win32::KernalDriverHandle;

namespace {

// The service database. A running driver's device is the machine's first
// disk, so its service is named "PhysicalDrive0": starting the service makes
// "\\.\PhysicalDrive0" appear, stopping it takes it away.
class FakeServiceManager : public Tovra::Platform::ServiceControlManagerDouble {
public:
    struct Service {
        std::string binaryPath;
        bool running = false;
    };

    explicit FakeServiceManager(std::filesystem::path dir) : dir_(std::move(dir)) { publish(); }

    DWORD openManager(const std::string&, DWORD access) override
    {
        calls.push_back("openManager");
        return access == SC_MANAGER_ALL_ACCESS ? 0 : ERROR_ACCESS_DENIED;
    }
    DWORD createService(const std::string& name, const std::string& displayName, DWORD type, DWORD startType,
                        const std::string& binaryPath) override
    {
        calls.push_back("create " + name);
        if (services.count(name))
            return ERROR_SERVICE_EXISTS;
        if (displayName != name || type != SERVICE_KERNEL_DRIVER || startType != SERVICE_DEMAND_START)
            return ERROR_INVALID_PARAMETER;
        services[name].binaryPath = binaryPath;
        return 0;
    }
    DWORD openService(const std::string& name, DWORD) override
    {
        return services.count(name) ? 0 : ERROR_SERVICE_DOES_NOT_EXIST;
    }
    DWORD startService(const std::string& name) override
    {
        calls.push_back("start " + name);
        Service& service = services[name];
        if (service.running)
            return ERROR_SERVICE_ALREADY_RUNNING;
        if (failStart)
            return 577; // ERROR_INVALID_IMAGE_HASH: the driver does not load
        service.running = true;
        publish();
        return 0;
    }
    DWORD controlService(const std::string& name, DWORD control) override
    {
        calls.push_back("control " + name + " " + std::to_string(control));
        if (control == SERVICE_CONTROL_STOP) {
            services[name].running = false;
            publish();
        }
        return 0;
    }
    DWORD deleteService(const std::string& name) override
    {
        calls.push_back("delete " + name);
        services.erase(name);
        return 0;
    }

    // Drive C: and, while its driver runs, the device of "PhysicalDrive0".
    void publish()
    {
        Tovra::Platform::Machine machine;
        Tovra::Platform::Volume c;
        c.letter = 'C';
        c.directory = dir_.string();
        machine.addVolume(c);
        auto it = services.find("PhysicalDrive0");
        if (it != services.end() && it->second.running)
            machine.addPhysicalDrive(0, (dir_ / "device.img").string());
        Tovra::Platform::Machine::install(machine);
    }

    std::map<std::string, Service> services;
    std::vector<std::string> calls;
    bool failStart = false;

private:
    std::filesystem::path dir_;
};

// A PE image header for the given machine type.
void writeImage(const std::filesystem::path& path, std::uint16_t machine)
{
    std::vector<char> bytes(0x100, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    std::memcpy(&bytes[0x40], "PE\0\0", 4);
    std::memcpy(&bytes[0x44], &machine, 2);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class KernalDriverHandleTest : public ::testing::Test {
protected:
    KernalDriverHandleTest()
    {
        dir = std::filesystem::temp_directory_path() / ("tovra-driver-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "drv");
        writeImage(dir / "drv" / "RuZevUrad.sys", 0x014C);
        writeImage(dir / "drv" / "x64.sys", 0x8664);
        std::ofstream(dir / "drv" / "notes.sys") << "not an image";
        std::ofstream(dir / "device.img") << std::string(4096, '\0');
        manager = std::make_shared<FakeServiceManager>(dir);
        Tovra::Platform::setServiceControlManagerDouble(manager);
    }
    ~KernalDriverHandleTest() override
    {
        EXPECT_EQ(Tovra::Platform::openServiceHandleCount(), 0u) << "every service handle is closed";
        Tovra::Platform::setServiceControlManagerDouble(nullptr);
        Tovra::Platform::Machine::reset();
        std::filesystem::remove_all(dir);
    }

    using Calls = std::vector<std::string>;

    std::filesystem::path dir;
    std::shared_ptr<FakeServiceManager> manager;
};

const char* const kDriver = "C:\\drv\\RuZevUrad.sys";

TEST_F(KernalDriverHandleTest, InstallsStartsOpensAndUndoesItAll)
{
    {
        auto handle = KernalDriverHandle::make(kDriver, "PhysicalDrive0");
        ASSERT_TRUE(handle);
        EXPECT_FALSE(handle->wasFoundRunning());
        EXPECT_EQ(manager->services["PhysicalDrive0"].binaryPath, kDriver);
        std::uint32_t returned = 0;
        std::uint8_t geometry[64] = {};
        EXPECT_EQ(handle->deviceIoControlNoThrow(0x000700A0, nullptr, 0, geometry, sizeof geometry, returned),
                  nullptr);
    }
    EXPECT_EQ(manager->calls, (Calls{"openManager", "create PhysicalDrive0", "openManager", "start PhysicalDrive0",
                                     "openManager", "control PhysicalDrive0 1", "openManager",
                                     "delete PhysicalDrive0"}));
    EXPECT_TRUE(manager->services.empty());
}

TEST_F(KernalDriverHandleTest, ARunningDriverIsUsedAndLeftAlone)
{
    manager->services["PhysicalDrive0"].running = true;
    manager->publish();
    {
        auto handle = KernalDriverHandle::make(kDriver, "PhysicalDrive0");
        ASSERT_TRUE(handle);
        EXPECT_TRUE(handle->wasFoundRunning());
    }
    EXPECT_TRUE(manager->calls.empty());
    EXPECT_TRUE(manager->services["PhysicalDrive0"].running);
}

TEST_F(KernalDriverHandleTest, ADriverThatDoesNotStartRemovesOnlyTheServiceItCreated)
{
    manager->failStart = true;
    EXPECT_FALSE(KernalDriverHandle::make(kDriver, "PhysicalDrive0"));
    ASSERT_FALSE(manager->calls.empty());
    EXPECT_EQ(manager->calls.back(), "delete PhysicalDrive0");
    EXPECT_TRUE(manager->services.empty());

    // Registered before: kept, with its own configuration.
    manager->calls.clear();
    manager->services["PhysicalDrive0"].binaryPath = "C:\\Windows\\System32\\drivers\\other.sys";
    EXPECT_FALSE(KernalDriverHandle::make(kDriver, "PhysicalDrive0"));
    EXPECT_EQ(manager->calls, (Calls{"openManager", "create PhysicalDrive0", "openManager", "start PhysicalDrive0"}));
    ASSERT_EQ(manager->services.count("PhysicalDrive0"), 1u);
    EXPECT_EQ(manager->services["PhysicalDrive0"].binaryPath, "C:\\Windows\\System32\\drivers\\other.sys");
}

TEST_F(KernalDriverHandleTest, StartAndInstallOfAServiceThatExists)
{
    manager->services["Other"].running = true;
    {
        KernalDriverHandle handle(kDriver, "Other");
        EXPECT_TRUE(handle.install());
        EXPECT_TRUE(handle.start()) << "a running service counts as started";
        EXPECT_FALSE(handle.open());
        manager->calls.clear();
    }
    EXPECT_TRUE(manager->calls.empty()) << "neither created nor started by this handle: left alone";
    EXPECT_TRUE(manager->services["Other"].running);
}

TEST_F(KernalDriverHandleTest, ServiceNameOnlyHandles)
{
    manager->services["PhysicalDrive0"];
    {
        auto handle = KernalDriverHandle::make("PhysicalDrive0");
        ASSERT_TRUE(handle);
    }
    EXPECT_EQ(manager->calls, (Calls{"openManager", "start PhysicalDrive0", "openManager", "control PhysicalDrive0 1"}));
    EXPECT_EQ(manager->services.count("PhysicalDrive0"), 1u) << "a service it did not create is not deleted";
}

TEST_F(KernalDriverHandleTest, OnlyReadable32BitImagesOnFixedDrivesAreInstalled)
{
    struct Case {
        const char* name;
        bool valid;
        const char* fullPath;
    };
    const Case cases[] = {
        {kDriver, true, kDriver},
        {"c:/drv/sub/../RuZevUrad.sys", true, kDriver},
        {"C:\\drv\\x64.sys", false, "C:\\drv\\x64.sys"},
        {"C:\\drv\\notes.sys", false, "C:\\drv\\notes.sys"},
        {"C:\\drv\\missing.sys", false, ""},
        {"\\\\server\\share\\RuZevUrad.sys", false, ""},
        {"Z:\\RuZevUrad.sys", false, ""},
    };
    KernalDriverHandle handle("RuZevUrad");
    for (const Case& c : cases) {
        std::string fullPath;
        EXPECT_EQ(handle.isValidFileName(c.name, fullPath), c.valid) << c.name;
        EXPECT_EQ(fullPath, c.fullPath) << c.name;
    }
    manager->calls.clear();
    EXPECT_FALSE(KernalDriverHandle::make("C:\\drv\\x64.sys", "RuZevUrad"));
    EXPECT_TRUE(manager->calls.empty()) << "nothing is installed for an unusable file";
}

TEST(KernalDriverHandleAbsentTest, WithoutTheServiceControlManagerNothingIsInstalled)
{
    // A machine whose driver devices are not there (the host has the PCI
    // scan driver's).
    Tovra::Platform::Machine::install(Tovra::Platform::Machine());
    EXPECT_FALSE(KernalDriverHandle::make("RuZevUrad.sys", "RuZevUrad"));
    EXPECT_FALSE(KernalDriverHandle::make("RuZevUrad"));
    KernalDriverHandle handle("RuZevUrad");
    EXPECT_FALSE(handle.start());
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(handle.stop());
    EXPECT_FALSE(handle.pause());
    EXPECT_FALSE(handle.unpause());
    EXPECT_FALSE(handle.uninstall());
    EXPECT_TRUE(handle.close());
    Tovra::Platform::Machine::reset();
}

} // namespace
