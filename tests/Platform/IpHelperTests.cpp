// GetAdaptersInfo over a folder laid out as /sys/class/net, reached as the
// program reaches it: "IPHLPAPI.DLL" loaded by name.
#include "Platform/Error.h"
#include "Platform/IpHelper.h"
#include "Platform/Library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class IpHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/iphelper-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        Tovra::Platform::setNetworkDeviceRoot(root_.string());
    }
    void TearDown() override
    {
        Tovra::Platform::setNetworkDeviceRoot("");
        fs::remove_all(root_);
    }
    void device(const std::string& name, int index, int type, const std::string& address)
    {
        fs::create_directories(root_ / name);
        std::ofstream(root_ / name / "ifindex") << index << "\n";
        std::ofstream(root_ / name / "type") << type << "\n";
        std::ofstream(root_ / name / "address") << address << "\n";
    }
    fs::path root_;
};

using Call = ULONG (*)(PIP_ADAPTER_INFO, ULONG*);

TEST_F(IpHelper, ListsEachDeviceWithItsTypeAndHardwareAddressInIndexOrder)
{
    device("zz9", 3, 512, "");
    device("lo0", 1, 772, "00:00:00:00:00:00");
    device("eth7", 2, 1, "00:1a:2b:3c:4d:5e");
    HMODULE helper = LoadLibraryA("IPHLPAPI.DLL");
    ASSERT_NE(helper, nullptr);
    const auto call = reinterpret_cast<Call>(GetProcAddress(helper, "GetAdaptersInfo"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(GetProcAddress(helper, "GetAdaptersAddresses"), nullptr);

    ULONG size = 0;
    EXPECT_EQ(call(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(call(nullptr, &size), ERROR_BUFFER_OVERFLOW);
    ASSERT_GE(size, 3 * sizeof(IP_ADAPTER_INFO));
    std::vector<std::uint8_t> buffer(size - 1);
    ULONG small = size - 1;
    EXPECT_EQ(call(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &small), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(small, size);
    buffer.resize(size);
    ASSERT_EQ(call(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size), ERROR_SUCCESS);

    struct Want {
        std::string name;
        DWORD index;
        UINT type;
        std::vector<BYTE> address;
    };
    const std::vector<Want> want = {{"lo0", 1, MIB_IF_TYPE_LOOPBACK, {0, 0, 0, 0, 0, 0}},
                                    {"eth7", 2, MIB_IF_TYPE_ETHERNET, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                                    {"zz9", 3, MIB_IF_TYPE_PPP, {}}};
    std::size_t n = 0;
    for (const IP_ADAPTER_INFO* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); a != nullptr; a = a->Next, ++n) {
        ASSERT_LT(n, want.size());
        EXPECT_EQ(a->AdapterName, want[n].name);
        EXPECT_EQ(a->Index, want[n].index);
        EXPECT_EQ(a->Type, want[n].type) << a->AdapterName;
        EXPECT_EQ(std::vector<BYTE>(a->Address, a->Address + a->AddressLength), want[n].address) << a->AdapterName;
        EXPECT_FALSE(a->HaveWins);
        EXPECT_STREQ(a->PrimaryWinsServer.IpAddress.String, "0.0.0.0");
        EXPECT_STREQ(a->IpAddressList.IpAddress.String, "0.0.0.0") << "no such interface on this machine";
    }
    EXPECT_EQ(n, want.size());
    FreeLibrary(helper);
}

TEST_F(IpHelper, NoDevicesIsNoData)
{
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA);
}

// The machine's own devices: loopback has its 127 address.
TEST(IpHelperHost, LoopbackCarriesItsAddress)
{
    if (!fs::exists("/sys/class/net/lo"))
        GTEST_SKIP() << "no /sys/class/net/lo here";
    ULONG size = 0;
    ASSERT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
    std::vector<std::uint8_t> buffer(size);
    ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size), ERROR_SUCCESS);
    for (const IP_ADAPTER_INFO* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); a != nullptr; a = a->Next)
        if (std::string(a->AdapterName) == "lo") {
            EXPECT_EQ(a->Type, MIB_IF_TYPE_LOOPBACK);
            EXPECT_STREQ(a->IpAddressList.IpAddress.String, "127.0.0.1");
            EXPECT_STREQ(a->IpAddressList.IpMask.String, "255.0.0.0");
            return;
        }
    ADD_FAILURE() << "lo not listed";
}

} // namespace
