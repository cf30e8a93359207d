// The service levels: 0 (registered by the live manager's constructor), 1
// (initBasicLevel), 2 (initDiskLevel), 4 (initFilesystemLevel) and the full
// level (initFullLevel), each on the given manager; each first brings up the
// level below it when that is missing, and a level already reached is not
// set up again.
//
// The program calls installServiceLevels() before it constructs its
// manager, so that the manager's constructor registers the level-0 services.
#pragma once

#include "Core/CorvaneObject.h"
#include "Corvane/CorvaneMgr.h"

#include <cstdint>

namespace Corvane {

inline constexpr std::int32_t kBasicLevel = 1;
inline constexpr std::int32_t kDiskLevel = 2;
inline constexpr std::int32_t kFilesystemLevel = 4;
inline constexpr std::int32_t kFullLevel = CorvaneMgr::kFullLevel;

// Makes the manager that becomes live register the level-0 services.
void installServiceLevels() noexcept;

// The level-0 services, in their order, on the given (live) manager.
void registerLevelZeroServices(CorvaneMgr& manager);

// The levels above 0; the services register with handle, or with the live
// manager where there is one.
void initBasicLevel(CorvaneMgr& manager, CorvaneMgr& handle);
void initDiskLevel(CorvaneMgr& manager, CorvaneMgr& handle);
void initFilesystemLevel(CorvaneMgr& manager);
void initFullLevel(CorvaneMgr& manager);

// The service manager's option flags (0 unless set); bit 1 brings the USB
// server up with the disk level.
inline constexpr std::uint32_t kUsbServerOption = 2;
std::uint32_t getServiceOptionFlags() noexcept;
void setServiceOptionFlags(std::uint32_t flags) noexcept;

} // namespace Corvane

namespace Tovra::Utilities {

// Found by class by the components that check signatures; it has no
// operations of its own.
class Win32DigitalSignatureManipulator : public Corvane::CorvaneObject {
public:
    Win32DigitalSignatureManipulator();
    ~Win32DigitalSignatureManipulator() override;
    // "Win32DigitalSignatureManipulator"
    const char* getName() const override;
};

} // namespace Tovra::Utilities
