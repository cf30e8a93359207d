#include "Hal/Vwin32/Vwin32.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Error.h"
#include "Platform/File.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Tovra::Win32 {

namespace {

const char* const kClassName = "VWin32Server";
const char* const kDeviceName = "\\\\.\\VWIN32";
constexpr DWORD kDeleteOnClose = 0x04000000;

} // namespace

VWin32Server::VWin32Server(Corvane::CorvaneMgr* manager)
    : device_(CreateFileA(kDeviceName, 0, 0, nullptr, 0, kDeleteOnClose, nullptr)), manager_(manager)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (device_ == INVALID_HANDLE_VALUE) {
        throw ExtLib::XFileOpenError(TOVRA_HERE, u"\\\\.\\VWIN32", std::make_shared<Core::ErrorWin32>(GetLastError()));
    }
}

VWin32Server::VWin32Server(Corvane::CorvaneMgr* manager, HANDLE device) : device_(device), manager_(manager) {}

VWin32Server::~VWin32Server()
{
    if (device_ != INVALID_HANDLE_VALUE && device_ != nullptr) {
        CloseHandle(device_);
    }
}

const char* VWin32Server::getName() const
{
    return "VWin32Server";
}

bool VWin32Server::deviceIoControl(DWORD controlCode, DIOC_REGISTERS& registers)
{
    DWORD returned = 0;
    return DeviceIoControl(device_, controlCode, &registers, sizeof registers, &registers, sizeof registers,
                           &returned, nullptr) != FALSE;
}

} // namespace Tovra::Win32

namespace Tovra::Hal {

namespace {

std::uint8_t lowByte(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value);
}

std::uint8_t highByte(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

// A 16:16 far pointer: segment in the upper half, offset in the lower.
std::uint32_t farPointer(std::uint16_t segment, std::uint32_t offsetRegister)
{
    return (static_cast<std::uint32_t>(segment) << 16) | (offsetRegister & 0xFFFFu);
}

// The control code of an accepted request (packing its pointers), or 0.
DWORD prepare(std::uint8_t interrupt, RealModeRegisters& r)
{
    const std::uint8_t ah = highByte(r.eax);
    const std::uint8_t al = lowByte(r.eax);
    switch (interrupt) {
    case 0x13:
        if (lowByte(r.edx) > 0x7F || ah >= 0x41)
            return 0;
        if (ah == 0x02 || ah == 0x03 || ah == 0x25)
            r.ebx = farPointer(r.es, r.ebx);
        return Win32::VWIN32_DIOC_DOS_INT13;
    case 0x21:
        if (ah == 0x44) {
            if (al > 0x11)
                return 0;
            if ((al >= 0x02 && al <= 0x05) || al == 0x0C || al == 0x0D)
                r.edx = farPointer(r.ds, r.edx);
            return Win32::VWIN32_DIOC_DOS_IOCTL;
        }
        if (ah == 0x73) {
            const std::uint16_t ax = static_cast<std::uint16_t>(r.eax);
            if (ax == 0x7302 || ax == 0x7304) {
                r.edi = farPointer(r.es, r.edi);
            } else if (ax == 0x7303) {
                r.edx = farPointer(r.ds, r.edx);
                r.edi = farPointer(r.es, r.edi);
            } else if (ax == 0x7305) {
                r.ebx = farPointer(r.ds, r.ebx);
            }
            return Win32::VWIN32_DIOC_DOS_DRIVEINFO;
        }
        return 0;
    case 0x25:
        r.ebx = farPointer(r.ds, r.ebx);
        return Win32::VWIN32_DIOC_DOS_INT25;
    case 0x26:
        r.ebx = farPointer(r.ds, r.ebx);
        return Win32::VWIN32_DIOC_DOS_INT26;
    default:
        return 0;
    }
}

bool carryClear(const RealModeRegisters& registers)
{
    return (registers.flags & kCarryFlag) == 0;
}

// A block for the queries: refused requests answer "failed".
RealModeRegisters queryBlock(std::uint16_t ax)
{
    RealModeRegisters registers;
    std::memset(&registers, 0, sizeof registers);
    registers.eax = ax;
    registers.flags = kCarryFlag;
    return registers;
}

} // namespace

bool callRealModeInterrupt(std::uint8_t interrupt, RealModeRegisters& registers)
{
    RealModeRegisters request = registers;
    const DWORD controlCode = prepare(interrupt, request);
    if (controlCode == 0) {
        return carryClear(registers);
    }
    Win32::VWin32Server* server = Corvane::CorvaneMgr::getStaticHandle().get<Win32::VWin32Server>();
    if (server == nullptr) {
        return carryClear(registers);
    }
    registers = request;
    Win32::DIOC_REGISTERS device{registers.ebx, registers.edx, registers.ecx, registers.eax,
                                 registers.edi, registers.esi, kCarryFlag};
    server->deviceIoControl(controlCode, device);
    const std::uint8_t al = lowByte(registers.eax);
    if (interrupt == 0x21 && highByte(registers.eax) == 0x44 && (al == 0x0C || al == 0x0D)) {
        registers.ds = static_cast<std::uint16_t>(device.reg_EDX >> 16);
    }
    registers.eax = device.reg_EAX;
    registers.ebx = device.reg_EBX;
    registers.ecx = device.reg_ECX;
    registers.edi = device.reg_EDI;
    registers.esi = device.reg_ESI;
    registers.edx = device.reg_EDX;
    registers.flags = static_cast<std::uint16_t>(device.reg_Flags);
    return carryClear(registers);
}

std::uint16_t getDosVersion()
{
    Core::TraceScope scope("getDosVersion");
    RealModeRegisters registers = queryBlock(0x3306);
    callRealModeInterrupt(0x21, registers);
    if (lowByte(registers.eax) == 0xFF) {
        registers = queryBlock(0x3000);
        callRealModeInterrupt(0x21, registers);
        return static_cast<std::uint16_t>((lowByte(registers.eax) << 8) | highByte(registers.eax));
    }
    return static_cast<std::uint16_t>((lowByte(registers.ebx) << 8) | highByte(registers.ebx));
}

bool runningUnderNT()
{
    Core::TraceScope scope("runningUnderNT");
    if ((getDosVersion() >> 8) != 5) {
        return false;
    }
    const char* os = std::getenv("OS");
    return os != nullptr && std::strcmp(os, "Windows_NT") == 0;
}

bool runningUnderOS2()
{
    Core::TraceScope scope("runningUnderOS2");
    const unsigned major = getDosVersion() >> 8;
    return major == 10 || major == 20;
}

bool runningUnderWindows()
{
    Core::TraceScope scope("runningUnderWindows");
    RealModeRegisters registers = queryBlock(0x160A);
    callRealModeInterrupt(0x2F, registers);
    return static_cast<std::uint16_t>(registers.eax) == 0;
}

bool resetDrive(std::uint16_t driveNumber)
{
    RealModeRegisters registers = queryBlock(0x710D);
    registers.ecx = 1;
    registers.edx = driveNumber;
    return callRealModeInterrupt(0x21, registers);
}

bool resetDisk()
{
    RealModeRegisters registers = queryBlock(0x0D00);
    return callRealModeInterrupt(0x21, registers);
}

} // namespace Tovra::Hal
