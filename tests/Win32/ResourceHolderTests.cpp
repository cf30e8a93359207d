#include "Win32TestSupport.h"

#include "Core/Exception.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/Process.h"
#include "Win32/ErrorModeSetter.h"
#include "Win32/Handle.h"
#include "Win32/ModuleInformation.h"
#include "Win32/PrivilegeEnabler.h"
#include "Win32/VirtualAllocation.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Tovra::Win32;
namespace Platform = Tovra::Platform;

namespace {

TEST(HandleTest, ClosesOnceAndOnReset)
{
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        auto handle = std::make_shared<Handle>(first);
        handle->reset(second);
        EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);   // closed by reset
        EXPECT_EQ(handle->get(), second);
        closeHandle(*handle);
        EXPECT_FALSE(handle->isValid());
        closeHandle(*handle);   // nothing to close
    }
    EXPECT_FALSE(CloseHandle(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    const std::size_t open = Platform::openHandleCount();
    {
        Handle empty;
        EXPECT_EQ(empty.get(), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(Platform::openHandleCount(), open);
}

class PrivilegeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Platform::setPrivilegeHeld("SeRestorePrivilege", true);
        Platform::Machine::reset();
    }
    DWORD thrownCode(const char* name)
    {
        try {
            PrivilegeEnabler enabler{std::string(name)};
        } catch (const Tovra::Core::XRuntimeGeneric& e) {
            auto* error = dynamic_cast<const ErrorWin32*>(e.getError().get());
            return error ? error->getErrorCode() : 0xDEAD;
        }
        return 0;
    }
};

TEST_F(PrivilegeTest, EnabledForItsLifetimeAndNestedOnesRestore)
{
    EXPECT_FALSE(Platform::isPrivilegeEnabled("SeBackupPrivilege"));
    const std::size_t open = Platform::openHandleCount();
    {
        PrivilegeEnabler backup{std::string("SeBackupPrivilege")};
        {
            PrivilegeEnabler restore{std::u16string(u"SeRestorePrivilege")};
            EXPECT_TRUE(Platform::isPrivilegeEnabled("SeBackupPrivilege"));
            EXPECT_TRUE(Platform::isPrivilegeEnabled("SeRestorePrivilege"));
        }
        EXPECT_TRUE(Platform::isPrivilegeEnabled("SeBackupPrivilege"));
        EXPECT_FALSE(Platform::isPrivilegeEnabled("SeRestorePrivilege"));
        // Already on: the inner one leaves it on.
        { PrivilegeEnabler again{std::string("SeBackupPrivilege")}; }
        EXPECT_TRUE(Platform::isPrivilegeEnabled("SeBackupPrivilege"));
    }
    EXPECT_FALSE(Platform::isPrivilegeEnabled("SeBackupPrivilege"));
    EXPECT_EQ(Platform::openHandleCount(), open);   // the tokens are closed
}

TEST_F(PrivilegeTest, FailuresThrowTheWin32Code)
{
    const std::size_t open = Platform::openHandleCount();
    EXPECT_EQ(thrownCode("SeNoSuchPrivilege"), ERROR_NO_SUCH_PRIVILEGE);
    Platform::setPrivilegeHeld("SeRestorePrivilege", false);
    EXPECT_EQ(thrownCode("SeRestorePrivilege"), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_EQ(Platform::openHandleCount(), open);
}

TEST_F(PrivilegeTest, NothingHappensOutsideTheNtFamily)
{
    Platform::Machine machine;
    Platform::WindowsProfile windows98;
    windows98.platformId = 1;
    windows98.majorVersion = 4;
    windows98.minorVersion = 10;
    machine.setWindows(windows98);
    Platform::Machine::install(machine);
    EXPECT_EQ(thrownCode("SeNoSuchPrivilege"), 0u);
    { PrivilegeEnabler backup{std::string("SeBackupPrivilege")}; EXPECT_FALSE(Platform::isPrivilegeEnabled("SeBackupPrivilege")); }
}

TEST(ErrorModeSetterTest, SetsBitsAndRestores)
{
    struct Case {
        UINT before;
        UINT during;
    } cases[] = {{0x0004, 0x8005}, {0x8001, 0x8001}, {0x0000, 0x8001}, {0x0003, 0x8003}};
    const UINT original = GetErrorMode();
    for (const Case& c : cases) {
        SetErrorMode(c.before);
        {
            ErrorModeSetter setter(0x8001, 0x8001);
            EXPECT_EQ(GetErrorMode(), c.during);
        }
        EXPECT_EQ(GetErrorMode(), c.before);
    }
    // A mask wider than the value clears bits.
    SetErrorMode(0x0007);
    {
        ErrorModeSetter setter(0x0003, 0x0001);
        EXPECT_EQ(GetErrorMode(), 0x0005u);
    }
    SetErrorMode(original);
}

TEST(VirtualAllocationTest, WholePagesReleasedOnce)
{
    auto block = std::make_shared<VirtualAllocation>(1);
    ASSERT_NE(block->mAddress, nullptr);
    const long page = ::sysconf(_SC_PAGESIZE);
    static_cast<unsigned char*>(block->mAddress)[page - 1] = 1;   // the whole page is there
    block->release();
    EXPECT_EQ(block->mAddress, nullptr);
    block->release();
    try {
        VirtualAllocation none(0);
        FAIL() << "a block of 0 bytes was committed";
    } catch (const Tovra::Core::XRuntimeGeneric& e) {
        auto* error = dynamic_cast<const ErrorWin32*>(e.getError().get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrorCode(), ERROR_INVALID_PARAMETER);
    }
}

TEST(ModuleInformationTest, RecordsTheWholeExecutablePath)
{
    Corvane::CorvaneMgr manager(false);
    char real[4096];
    const ssize_t n = ::readlink("/proc/self/exe", real, sizeof(real));
    ASSERT_GT(n, 0);
    {
        ModuleInformation info(manager);
        EXPECT_STREQ(info.getName(), "ModuleInformation");
        EXPECT_EQ(info.getPath(), std::string(real, static_cast<std::size_t>(n)));
    }
    // Longer than the first buffers: 260, 520 and 1040 are too small.
    for (std::size_t length : {259u, 260u, 520u, 1500u}) {
        const std::string path = "/" + std::string(length - 1, 'p');
        Platform::setExecutablePath(path);
        ModuleInformation info(manager);
        EXPECT_EQ(info.getPath(), path) << length;
    }
    Platform::setExecutablePath("");
}

} // namespace
