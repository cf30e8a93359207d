// The USB walk over a fixture tree laid out as /sys/bus/usb/devices.
#include "Disk/Usb/UsbServer.h"

#include "DiskFixture.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Tovra::Disk;
namespace fs = std::filesystem;

class UsbServerTest : public DiskTest::DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        root_ = fs::temp_directory_path() / ("tovra-usb-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // Two controllers; a hub on port 3 of the first with another hub on
        // its port 1; a flash disk on port 1 and a plain device on 1-3.2.
        device("usb1", 9, 4);
        device("usb2", 9, 2);
        device("1-3", 9, 4);
        device("1-3.1", 9, 2);
        device("1-1", 0, 0, "Flash Disk");
        device("1-3.2", 0, 0);
        fs::create_directories(root_ / "1-0:1.0");    // an interface, no device
        Tovra::Platform::Machine machine;
        machine.setUsbDevices(root_.string());
        Tovra::Platform::Machine::install(machine);
    }
    void TearDown() override
    {
        Tovra::Platform::Machine::reset();
        fs::remove_all(root_);
        DiskFixture::TearDown();
    }

    void device(const std::string& name, int deviceClass, int ports, const std::string& product = "")
    {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        std::ofstream(dir / "bDeviceClass") << (deviceClass == 9 ? "09" : "00") << "\n";
        std::ofstream(dir / "maxchild") << ports << "\n";
        std::ofstream(dir / "devnum") << ++address_ << "\n";
        std::ofstream(dir / "speed") << "480\n";
        std::ofstream(dir / "bConfigurationValue") << "1\n";
        if (!product.empty())
            std::ofstream(dir / "product") << product << "\n";
        // Device descriptor (iProduct 2 when named), then one configuration.
        std::vector<unsigned char> bytes = {18, 1, 0x00, 0x02, static_cast<unsigned char>(deviceClass), 0, 0, 64,
                                            0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 0, static_cast<unsigned char>(product.empty() ? 0 : 2), 0, 1};
        const std::vector<unsigned char> config = {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 8, 6, 0x50, 0};
        bytes.insert(bytes.end(), config.begin(), config.end());
        std::ofstream(dir / "descriptors", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path root_;
    int address_ = 0;
};

TEST_F(UsbServerTest, EveryHubOfEveryTierIsFound)
{
    UsbServerWin32 server;
    EXPECT_STREQ(server.getName(), "UsbServer");
    ASSERT_EQ(server.getHubCount(), 4u) << "two root hubs, then the hubs below them";
    EXPECT_TRUE(server.getHub(0)->isRootHub());
    EXPECT_TRUE(server.getHub(1)->isRootHub());
    EXPECT_EQ(server.getHub(0)->getPortCount(), 4u);
    EXPECT_EQ(server.getHub(1)->getPortCount(), 2u);
    EXPECT_FALSE(server.getHub(2)->isRootHub());
    EXPECT_EQ(server.getHub(2)->getPortCount(), 4u) << "the hub on port 3 comes first";
    EXPECT_EQ(server.getHub(3)->getPortCount(), 2u);
    UsbHubDescriptor descriptor{};
    server.getHub(2)->getHubDescriptor(descriptor);
    EXPECT_EQ(descriptor[1], 0x29);
    EXPECT_EQ(descriptor[2], 4);

    UsbHub& root = *server.getHub(0);
    EXPECT_TRUE(root.isDeviceConnected(0));
    EXPECT_FALSE(root.isDeviceConnected(1));
    EXPECT_TRUE(root.isDeviceConnected(2));

    server.refresh();
    EXPECT_EQ(server.getHubCount(), 4u) << "the same hubs again";
}

TEST_F(UsbServerTest, DescriptorsOfTheDeviceOnAPort)
{
    UsbServerWin32 server;
    auto* root = dynamic_cast<UsbHubWin32*>(server.getHub(0).get());
    ASSERT_NE(root, nullptr);
    unsigned char buffer[300] = {};
    // The device descriptor comes from the connection information.
    EXPECT_EQ(root->getUsbTarget(0).getDescriptor(1, 0, 0, buffer, 8), 8u);
    EXPECT_EQ(buffer[0], 18);
    EXPECT_EQ(buffer[7], 64);
    EXPECT_EQ(root->getBufferSize(), 0u) << "no descriptor request was sent";
    EXPECT_EQ(root->getUsbTarget(1).getDescriptor(1, 0, 0, buffer, 18), 0u) << "nothing on port 2";

    EXPECT_EQ(root->getUsbTarget(0).getDescriptor(2, 0, 0, buffer, 255), 18u);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[9 + 5], 8) << "a mass-storage interface";
    EXPECT_EQ(root->getBufferSize(), 267u);
    EXPECT_EQ(root->getUsbTarget(0).getDescriptor(3, 2, 0x0409, buffer, 50), 22u);
    const std::u16string product(reinterpret_cast<const char16_t*>(buffer + 2), 10);
    EXPECT_EQ(product, u"Flash Disk");
    EXPECT_EQ(root->getBufferSize(), 267u) << "never shrunk";
    EXPECT_EQ(root->getUsbTarget(0).getDescriptor(3, 7, 0x0409, buffer, 50), 0u) << "no such string";
}

TEST_F(UsbServerTest, AMachineWithoutUsbHasNoHubs)
{
    Tovra::Platform::Machine::install(Tovra::Platform::Machine());
    UsbServerWin32 server;
    EXPECT_EQ(server.getHubCount(), 0u);
}

} // namespace
