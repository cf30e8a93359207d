// The real-mode interrupt gateway: requests described as a DPMI register
// block, of which the few that the Windows 9x device VWIN32 accepts become
// its device controls. Everything else is refused.
#pragma once

#include "Core/CorvaneObject.h"
#include "Platform/Types.h"

#include <cstdint>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Hal {

// The DPMI real-mode call structure.
#pragma pack(push, 1)
struct RealModeRegisters {
    std::uint32_t edi;
    std::uint32_t esi;
    std::uint32_t ebp;
    std::uint32_t reserved;
    std::uint32_t ebx;
    std::uint32_t edx;
    std::uint32_t ecx;
    std::uint32_t eax;
    std::uint16_t flags; // bit 0: carry
    std::uint16_t es;
    std::uint16_t ds;
    std::uint16_t fs;
    std::uint16_t gs;
    std::uint16_t ip;
    std::uint16_t cs;
    std::uint16_t sp;
    std::uint16_t ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegisters) == 50);

inline constexpr std::uint16_t kCarryFlag = 1;

// Runs the request through VWIN32 when the device accepts it; true when the
// carry flag of the block is clear afterwards (a refused request answers
// from the carry the caller left).
bool callRealModeInterrupt(std::uint8_t interrupt, RealModeRegisters& registers);

// Major version in the upper byte.
std::uint16_t getDosVersion();
bool runningUnderNT();
bool runningUnderOS2();
bool runningUnderWindows();
bool resetDrive(std::uint16_t driveNumber);
bool resetDisk();

} // namespace Tovra::Hal

namespace Tovra::Win32 {

// The register block the VWIN32 device reads and writes.
struct DIOC_REGISTERS {
    DWORD reg_EBX;
    DWORD reg_EDX;
    DWORD reg_ECX;
    DWORD reg_EAX;
    DWORD reg_EDI;
    DWORD reg_ESI;
    DWORD reg_Flags;
};
static_assert(sizeof(DIOC_REGISTERS) == 28);

inline constexpr DWORD VWIN32_DIOC_DOS_IOCTL = 1;
inline constexpr DWORD VWIN32_DIOC_DOS_INT25 = 2;
inline constexpr DWORD VWIN32_DIOC_DOS_INT26 = 3;
inline constexpr DWORD VWIN32_DIOC_DOS_INT13 = 4;
inline constexpr DWORD VWIN32_DIOC_DOS_DRIVEINFO = 6;

// The opened VWIN32 device. Only Windows 9x has it: elsewhere the
// constructor throws XFileOpenError.
class VWin32Server : public Corvane::CorvaneObject {
public:
    explicit VWin32Server(Corvane::CorvaneMgr* manager);
    ~VWin32Server() override;

    const char* getName() const override;

    // DeviceIoControl with the block as input and output; the system's answer.
    virtual bool deviceIoControl(DWORD controlCode, DIOC_REGISTERS& registers);

protected:
    // A device opened elsewhere (test doubles).
    VWin32Server(Corvane::CorvaneMgr* manager, HANDLE device);

private:
    HANDLE device_;
    Corvane::CorvaneMgr* manager_;
};

} // namespace Tovra::Win32
