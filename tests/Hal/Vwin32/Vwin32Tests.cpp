/*
 * Checks how a real mode register block becomes one call to the VWIN32 device and how the device's
 * answer comes back. The fixture adds a device double to a manager, so callRealModeInterrupt
 * reaches the double, which keeps the control code and the registers it was handed. The tests then
 * compare those records, the returned bool and the changed block. The last two tests do without
 * the double: one tries to open the device itself, the other leaves the manager without it.
 */
#include "Hal/Vwin32/Vwin32.h"

#include "Core/AbortServer.h"
#include "Core/ExtLib/FileError.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

using namespace Tovra::Hal;
using Tovra::Win32::DIOC_REGISTERS;

namespace {

// A VWIN32 device double: records each call and answers with a set block.
class FakeVWin32 : public Tovra::Win32::VWin32Server {
public:
    FakeVWin32() : VWin32Server(nullptr, INVALID_HANDLE_VALUE) {}

    bool deviceIoControl(DWORD controlCode, DIOC_REGISTERS& registers) override
    {
        codes.push_back(controlCode);
        // The request is copied before the answer overwrites it, since both use the same block.
        seen.push_back(registers);
        registers = answer;
        return true;
    }

    std::vector<DWORD> codes;
    std::vector<DIOC_REGISTERS> seen;
    // In order EBX, EDX, ECX, EAX, EDI, ESI and flags. The six values differ, so a result copied
    // to the wrong register shows up; flags 0 means carry clear, a success.
    DIOC_REGISTERS answer{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
};

RealModeRegisters block(std::uint32_t eax)
{
    RealModeRegisters r;
    // Clears the whole object, any padding included, because the refusal test compares blocks with
    // memcmp.
    std::memset(&r, 0, sizeof r);
    r.eax = eax;
    return r;
}

class GatewayTest : public ::testing::Test {
protected:
    // Both members are initialised before this body runs, so the device exists when it is added.
    GatewayTest() { manager.addObject(device, false); }

    Corvane::CorvaneMgr manager{false};
    FakeVWin32* device = new FakeVWin32;
};

TEST_F(GatewayTest, RefusedRequestsReachNothingAndKeepTheBlock)
{
    struct Case {
        std::uint8_t interrupt;
        std::uint32_t eax;
        std::uint32_t edx;
    };
    const Case refused[] = {
        {0x13, 0x0200, 0x80}, // first hard disk
        {0x13, 0x4100, 0x00}, // extended functions
        {0x21, 0x4412, 0x00}, // AL above 11h
        {0x21, 0x3306, 0x00}, // other int 21h functions
        {0x2F, 0x160A, 0x00},
        {0x10, 0x0000, 0x00},
    };
    for (const Case& c : refused) {
        // A refused call leaves the flags alone and returns what they already say: carry clear
        // gives true, carry set gives false. Running both shows that the result is not a fixed
        // value.
        for (std::uint16_t carry : {std::uint16_t{0}, kCarryFlag}) {
            RealModeRegisters r = block(c.eax);
            r.edx = c.edx;
            r.flags = carry;
            const RealModeRegisters before = r;
            EXPECT_EQ(callRealModeInterrupt(c.interrupt, r), carry == 0);
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        }
    }
    EXPECT_TRUE(device->codes.empty());
    EXPECT_FALSE(runningUnderWindows());
    EXPECT_FALSE(resetDrive(3));
    EXPECT_FALSE(resetDisk());
    EXPECT_EQ(getDosVersion(), 0);
    EXPECT_FALSE(runningUnderNT());
    EXPECT_FALSE(runningUnderOS2());
    // Checked again because the six queries above would leave a record too if one of them reached
    // the device.
    EXPECT_TRUE(device->codes.empty());
}

TEST_F(GatewayTest, AcceptedRequestsPackTheirPointersAndPickTheControl)
{
    struct Case {
        std::uint8_t interrupt;
        std::uint32_t eax;
        DWORD code;
        // A packed pointer has the segment in its high half and the offset in its low half: ES
        // 1234h with BX 5678h gives 12345678h. A register that carries no pointer keeps its own
        // high half, as FFFF5678h does.
        DWORD ebx, edx, edi; // as the device sees them
    };
    // ES 1234h, DS 2000h; BX 5678h, DX 0010h, DI 0020h.
    const Case cases[] = {
        {0x13, 0x0201, 4, 0x12345678, 0x0010, 0xABCD0020},
        {0x13, 0x0000, 4, 0xFFFF5678, 0x0010, 0xABCD0020}, // reset: no pointer
        {0x21, 0x440D, 1, 0xFFFF5678, 0x20000010, 0xABCD0020},
        {0x21, 0x4401, 1, 0xFFFF5678, 0x0010, 0xABCD0020},
        {0x21, 0x7300, 6, 0xFFFF5678, 0x0010, 0xABCD0020},
        {0x21, 0x7302, 6, 0xFFFF5678, 0x0010, 0x12340020},
        {0x21, 0x7303, 6, 0xFFFF5678, 0x20000010, 0x12340020},
        {0x21, 0x7305, 6, 0x20005678, 0x0010, 0xABCD0020},
        {0x25, 0x0002, 2, 0x20005678, 0x0010, 0xABCD0020},
        {0x26, 0x0002, 3, 0x20005678, 0x0010, 0xABCD0020},
    };
    for (const Case& c : cases) {
        // Without clearing, the size check and index 0 below would see the calls of earlier rows.
        device->codes.clear();
        device->seen.clear();
        RealModeRegisters r = block(c.eax);
        r.es = 0x1234;
        r.ds = 0x2000;
        // The high halves FFFFh here and ABCDh in EDI make it visible whether a segment replaced
        // them.
        r.ebx = 0xFFFF5678;
        r.edx = 0x0010;
        r.edi = 0xABCD0020;
        r.ecx = 7;
        r.esi = 9;
        callRealModeInterrupt(c.interrupt, r);
        // An assertion rather than an expectation, so that the indexing below never touches an
        // empty vector.
        ASSERT_EQ(device->codes.size(), 1u) << std::hex << c.eax;
        EXPECT_EQ(device->codes[0], c.code) << std::hex << c.eax;
        const DIOC_REGISTERS& seen = device->seen[0];
        EXPECT_EQ(seen.reg_EBX, c.ebx) << std::hex << c.eax;
        EXPECT_EQ(seen.reg_EDX, c.edx) << std::hex << c.eax;
        EXPECT_EQ(seen.reg_EDI, c.edi) << std::hex << c.eax;
        EXPECT_EQ(seen.reg_EAX, c.eax);
        EXPECT_EQ(seen.reg_ECX, 7u);
        EXPECT_EQ(seen.reg_ESI, 9u);
        // The block went in with flags 0, so the carry seen here was set by the gateway.
        EXPECT_EQ(seen.reg_Flags, 1u) << "carry set until the device clears it";
    }
}

TEST_F(GatewayTest, ResultsAreCopiedBackAndTheCarryDecides)
{
    RealModeRegisters r = block(0x440D);
    r.ds = 0x2000;
    device->answer = DIOC_REGISTERS{0x11, 0x30000040, 0x33, 0x44, 0x55, 0x66, 0};
    EXPECT_TRUE(callRealModeInterrupt(0x21, r));
    EXPECT_EQ(r.ds, 0x3000) << "the data segment follows the returned EDX";
    EXPECT_EQ(r.ebx, 0x11u);
    EXPECT_EQ(r.edx, 0x30000040u);
    EXPECT_EQ(r.ecx, 0x33u);
    EXPECT_EQ(r.eax, 0x44u);
    EXPECT_EQ(r.edi, 0x55u);
    EXPECT_EQ(r.esi, 0x66u);

    // Bit 0 is the carry, so the call fails; of 10001h only the low half, 1, is expected back in
    // the flags.
    device->answer.reg_Flags = 0x10001;
    RealModeRegisters read = block(0x0201);
    // The answer still holds EDX 30000040h, so a wrongly copied segment would show as 3000h.
    read.ds = 0x4444;
    EXPECT_FALSE(callRealModeInterrupt(0x13, read));
    EXPECT_EQ(read.flags, 1u);
    EXPECT_EQ(read.ds, 0x4444) << "only IOCTL 0Ch and 0Dh change the data segment";
}

// Passes only on a system where the device cannot be found, as it really tries to open it.
TEST(VWin32ServerTest, TheDeviceIsAbsentHere)
{
    try {
        Tovra::Win32::VWin32Server server(nullptr);
        FAIL() << "VWIN32 opened";
    } catch (const Tovra::ExtLib::XFileOpenError& e) {
        EXPECT_EQ(e.getFileName(), u"\\\\.\\VWIN32");
        auto* error = dynamic_cast<const Tovra::Core::ErrorWin32*>(e.getError().get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrorCode(), ERROR_FILE_NOT_FOUND);
    }
}

TEST(GatewayWithoutServerTest, AnAcceptedRequestWithoutTheServiceFailsTheLookup)
{
    struct Recording : Tovra::Core::AbortServer {
        // Counts the failure first; the comma then yields true as the result.
        bool abortGeneralException(const Tovra::Core::GeneralException&, bool) override { return ++failures, true; }
        std::ostream& getOutputStream() override { return out; }
        int failures = 0;
        std::ostringstream out;
    } recording;
    // The recorder is a local object, so the previous server is put back before it goes out of
    // scope.
    Tovra::Core::AbortServer* previous = Tovra::Core::setAbortServer(&recording);
    Corvane::CorvaneMgr manager(false);
    // The same kind of request that the double accepted above, so it gets as far as looking for
    // the service; the carry set beforehand goes with the expected false.
    RealModeRegisters r = block(0x0201);
    r.flags = kCarryFlag;
    EXPECT_FALSE(callRealModeInterrupt(0x13, r));
    EXPECT_EQ(recording.failures, 1);
    Tovra::Core::setAbortServer(previous);
}

} // namespace
