#include "Disk/Pci/PciServer.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Win32/Driver/KernalDriverHandle.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr std::uint32_t kControlVersion = 0x80006000u;
constexpr std::uint32_t kControlBusCount = 0x80006004u;
constexpr std::uint32_t kControlReadByte = 0x80006008u;
constexpr std::uint32_t kControlReadWord = 0x8000600Cu;
constexpr std::uint32_t kControlReadDword = 0x80006010u;
constexpr std::uint32_t kVersionAnswerSize = 2052;
// Bounds a capability list that loops.
constexpr int kMaxCapabilities = 48;

constexpr std::uint16_t kCommand = 0x04;
constexpr std::uint16_t kHeaderType = 0x0E;
constexpr std::uint16_t kFirstBar = 0x10;
constexpr std::uint8_t kPowerManagement = 1;

bool gMakeTried = false;
PciServer* gMadeServer = nullptr;

std::uint8_t headerLayout(PciServer& server, std::uint8_t bus, std::uint8_t device, std::uint8_t function)
{
    return server.readConfigByte(bus, device, function, kHeaderType) & 0x7F;
}

struct UsedRange {
    std::uint64_t start;
    std::uint64_t end;
};

} // namespace

PciServer::~PciServer()
{
    // The service manager deletes the server it registered.
    if (gMadeServer == this) {
        gMadeServer = nullptr;
        gMakeTried = false;
    }
}

const char* PciServer::getName() const
{
    return "PciServer";
}

void PciServer::writeConfigByte(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t, std::uint8_t)
{
    Core::assertionFailed("Disk/PciServer", __LINE__, "false");
}

void PciServer::writeConfigWord(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t)
{
    Core::assertionFailed("Disk/PciServer", __LINE__, "false");
}

void PciServer::writeConfigDword(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t, std::uint32_t)
{
    Core::assertionFailed("Disk/PciServer", __LINE__, "false");
}

PciServer* PciServer::make()
{
    if (!gMakeTried) {
        gMakeTried = true;
        Core::TraceScope scope("PciServer", "make");
        if (auto driver = Win32::KernalDriverHandle::make("RuZevUrad.sys", "RuZevUrad")) {
            gMadeServer = PciServerNt::open(std::move(driver)).release();
        }
    }
    return gMadeServer;
}

void PciServer::destroy()
{
    delete gMadeServer;
    gMadeServer = nullptr;
    gMakeTried = false;
}

PciServerNt::PciServerNt(std::shared_ptr<Win32::KernalDriverHandle> driver, std::uint8_t busCount)
    : driver_(std::move(driver)), busCount_(busCount)
{
}

PciServerNt::~PciServerNt() = default;

std::unique_ptr<PciServerNt> PciServerNt::open(std::shared_ptr<Win32::KernalDriverHandle> driver)
{
    std::vector<std::uint8_t> version(kVersionAnswerSize, 0);
    std::uint32_t returned = 0;
    if (driver->deviceIoControlNoThrow(kControlVersion, nullptr, 0, version.data(), kVersionAnswerSize, returned) ||
        returned != kVersionAnswerSize || version[0] != 1 || version[1] != 0 || version[2] != 0 || version[3] != 0) {
        return nullptr;
    }
    std::uint32_t count = 0;
    if (driver->deviceIoControlNoThrow(kControlBusCount, nullptr, 0, &count, sizeof count, returned) ||
        returned != sizeof count || count < 1 || count > 255) {
        return nullptr;
    }
    return std::make_unique<PciServerNt>(std::move(driver), static_cast<std::uint8_t>(count));
}

std::uint32_t PciServerNt::read(std::uint32_t control, std::uint8_t bus, std::uint8_t device,
                                std::uint8_t function, std::uint16_t offset, std::uint32_t size)
{
    std::uint32_t request[4] = {bus, device, function, offset};
    std::uint32_t value = 0;
    std::uint32_t returned = 0;
    if (driver_->deviceIoControlNoThrow(control, request, sizeof request, &value, size, returned) ||
        returned < size) {
        return 0xFFFFFFFFu;
    }
    return value;
}

std::uint8_t PciServerNt::readConfigByte(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                         std::uint16_t offset)
{
    return static_cast<std::uint8_t>(read(kControlReadByte, bus, device, function, offset, 1));
}

std::uint16_t PciServerNt::readConfigWord(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                          std::uint16_t offset)
{
    return static_cast<std::uint16_t>(read(kControlReadWord, bus, device, function, offset, 2));
}

std::uint32_t PciServerNt::readConfigDword(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                           std::uint16_t offset)
{
    return read(kControlReadDword, bus, device, function, offset, 4);
}

// ---- enumeration ----

PciEnumerator::PciEnumerator(PciServer& server, std::uint8_t bus)
    : server_(server), bus_(bus), busEnd_(bus + 1u)
{
}

PciEnumerator::PciEnumerator(PciServer& server, std::uint8_t bus, std::uint8_t device)
    : server_(server), bus_(bus), device_(device), busEnd_(bus + 1u), deviceEnd_(device + 1u), deviceStart_(device)
{
}

PciEnumerator::PciEnumerator(PciServer& server) : server_(server), busEnd_(server.getBusCount()) {}

bool PciEnumerator::next(std::uint8_t& bus, std::uint8_t& device, std::uint8_t& function)
{
    while (bus_ < busEnd_) {
        while (device_ < deviceEnd_) {
            while (function_ < 8) {
                const auto b = static_cast<std::uint8_t>(bus_);
                const auto d = static_cast<std::uint8_t>(device_);
                const auto f = static_cast<std::uint8_t>(function_);
                if (server_.readConfigWord(b, d, f, 0x00) != 0xFFFF) {
                    bus = b;
                    device = d;
                    function = f;
                    if (f != 0) {
                        ++function_;
                    } else if ((server_.readConfigByte(b, d, 0, 0x0E) & 0x80) != 0) {
                        function_ = 1;
                    } else {
                        ++device_;
                        function_ = 0;
                    }
                    return true;
                }
                if (f == 0) {
                    break;
                }
                ++function_;
            }
            ++device_;
            function_ = 0;
        }
        ++bus_;
        device_ = deviceStart_;
    }
    return false;
}

// ---- base address registers ----

bool decodeBaseAddress(std::uint32_t value, std::uint32_t mask, std::uint32_t upper, bool acceptZero,
                       PciBaseAddress& d)
{
    d = PciBaseAddress{};
    if (value == 0 && !acceptZero) {
        return false;
    }
    d.registerValue = value;
    std::uint32_t step = 0;
    bool valid = true;
    if ((mask & 1) != 0) {
        d.isIo = true;
        d.address = value & ~3u;
        step = 4;
        mask >>= 2;
        if (!acceptZero && ((value >> 2) == 0 || (value >> 2) == 0x3FFFFFFF)) {
            valid = false;
        }
    } else {
        d.isMemory = true;
        d.address = value & ~0xFu;
        const std::uint32_t type = (mask >> 1) & 3;
        d.below1MiB = type == 1;
        d.is64Bit = type == 2;
        if (d.is64Bit) {
            d.address |= static_cast<std::uint64_t>(upper) << 32;
        }
        d.prefetchable = (mask & 8) != 0;
        step = 16;
        if (mask < 0x100) {
            valid = false;
        }
        mask >>= 4;
    }
    if (mask == 0) {
        d.size = 0;
        return false;
    }
    while ((mask & 1) == 0) {
        step <<= 1;
        mask >>= 1;
    }
    d.size = step;
    return valid;
}

PciConfigurationServer::PciConfigurationServer()
    : server_(dynamic_cast<PciServer*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("PciServer")))
{
}

PciConfigurationServer::~PciConfigurationServer() = default;

const char* PciConfigurationServer::getName() const
{
    return "PciConfigurationServer";
}

bool PciConfigurationServer::readBaseAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                             std::uint16_t offset, bool sizeIt, PciBaseAddress& description,
                                             bool acceptZero)
{
    description = PciBaseAddress{};
    if (server_ == nullptr) {
        return false;
    }
    const std::uint32_t value = server_->readConfigDword(bus, device, function, offset);
    if (value == 0 && !acceptZero) {
        return false;
    }
    std::uint32_t mask = value;
    if (sizeIt) {
        server_->writeConfigDword(bus, device, function, offset, 0xFFFFFFFFu);
        mask = server_->readConfigDword(bus, device, function, offset);
        server_->writeConfigDword(bus, device, function, offset, value);
    }
    const bool memory64 = (mask & 1) == 0 && ((mask >> 1) & 3) == 2;
    const std::uint32_t upper =
        memory64 ? server_->readConfigDword(bus, device, function, static_cast<std::uint16_t>(offset + 4)) : 0;
    return decodeBaseAddress(value, mask, upper, acceptZero, description);
}

bool PciConfigurationServer::findPciToPciBridgeDevice(std::uint8_t targetBus, std::uint8_t searchBus,
                                                       std::uint8_t& device, std::uint8_t& function,
                                                       std::uint8_t& secondaryBus)
{
    if (server_ == nullptr) {
        return false;
    }
    PciEnumerator functions(*server_, searchBus);
    std::uint8_t b = 0, d = 0, f = 0;
    while (functions.next(b, d, f)) {
        if (headerLayout(*server_, b, d, f) != 1) {
            continue;
        }
        const std::uint8_t secondary = server_->readConfigByte(b, d, f, 0x19);
        const std::uint8_t subordinate = server_->readConfigByte(b, d, f, 0x1A);
        if (secondary <= targetBus && targetBus <= subordinate) {
            device = d;
            function = f;
            secondaryBus = secondary;
            return true;
        }
    }
    return false;
}

std::uint64_t PciConfigurationServer::getFullIOAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                                       std::uint16_t lowRegister, std::uint16_t highRegister,
                                                       std::uint32_t lowBits)
{
    if (server_ == nullptr) {
        return 0;
    }
    const std::uint8_t low = server_->readConfigByte(bus, device, function, lowRegister);
    std::uint64_t address = (static_cast<std::uint64_t>(low >> 4) << 12) | lowBits;
    if ((low & 0xF) == 1) {
        address |= static_cast<std::uint64_t>(server_->readConfigWord(bus, device, function, highRegister)) << 16;
    }
    return address;
}

std::uint64_t PciConfigurationServer::getFullMemoryAddress(std::uint8_t bus, std::uint8_t device,
                                                           std::uint8_t function, std::uint16_t lowRegister,
                                                           std::uint16_t highRegister, std::uint32_t lowBits)
{
    if (server_ == nullptr) {
        return 0;
    }
    const std::uint16_t low = server_->readConfigWord(bus, device, function, lowRegister);
    std::uint64_t address = (static_cast<std::uint64_t>(low >> 4) << 20) | lowBits;
    if ((low & 0xF) == 1 && highRegister != 0) {
        address |= static_cast<std::uint64_t>(server_->readConfigDword(bus, device, function, highRegister)) << 32;
    }
    return address;
}

std::uint64_t PciConfigurationServer::allocateDeviceIoPort(std::uint8_t bus, std::uint32_t size)
{
    return allocate(bus, size, true);
}

std::uint64_t PciConfigurationServer::allocateDeviceMemory(std::uint8_t bus, std::uint32_t size)
{
    return allocate(bus, size, false);
}

std::uint64_t PciConfigurationServer::allocate(std::uint8_t bus, std::uint32_t size, bool io)
{
    if (server_ == nullptr || size == 0) {
        return 0;
    }
    // The window of the bridge path from bus 0 down to the bus.
    std::uint64_t base = 0;
    std::uint64_t limit = io ? 0xFFFF : 0xFFFFFFFFull;
    for (unsigned searched = 0; bus != 0;) {
        std::uint8_t d = 0, f = 0, secondary = 0;
        const auto at = static_cast<std::uint8_t>(searched);
        if (!findPciToPciBridgeDevice(bus, at, d, f, secondary)) {
            break;
        }
        if (io) {
            base = getFullIOAddress(at, d, f, 0x1C, 0x30, 0x000);
            limit = getFullIOAddress(at, d, f, 0x1D, 0x32, 0xFFF);
        } else {
            base = getFullMemoryAddress(at, d, f, 0x20, 0, 0);
            limit = getFullMemoryAddress(at, d, f, 0x22, 0, 0xFFFFF);
        }
        // A bridge that points back up would loop.
        if (secondary == bus || secondary <= searched) {
            break;
        }
        searched = secondary;
    }

    // What the functions on the bus decode already.
    std::vector<UsedRange> used;
    auto addBars = [&](std::uint8_t d, std::uint8_t f, unsigned count) {
        for (unsigned index = 0; index < count; ++index) {
            PciBaseAddress bar;
            if (!readBaseAddress(bus, d, f, static_cast<std::uint16_t>(kFirstBar + 4 * index), true, bar, false)) {
                continue;
            }
            if (bar.isIo == io) {
                used.push_back({bar.address, bar.address + bar.size});
            }
            if (bar.is64Bit) {
                ++index;
            }
        }
    };
    auto addWindow = [&](std::uint64_t windowBase, std::uint64_t windowLimit) {
        // A bridge switches a window off by a limit below its base.
        if (windowBase != 0 && windowLimit >= windowBase) {
            used.push_back({windowBase, windowLimit + 1});
        }
    };
    PciEnumerator functions(*server_, bus);
    std::uint8_t b = 0, d = 0, f = 0;
    while (functions.next(b, d, f)) {
        const std::uint8_t layout = headerLayout(*server_, b, d, f);
        if (layout == 0) {
            addBars(d, f, 6);
        } else if (layout == 1) {
            if (io) {
                addWindow(getFullIOAddress(b, d, f, 0x1C, 0x30, 0x000), getFullIOAddress(b, d, f, 0x1D, 0x32, 0xFFF));
            } else {
                addWindow(getFullMemoryAddress(b, d, f, 0x20, 0, 0), getFullMemoryAddress(b, d, f, 0x22, 0, 0xFFFFF));
                addWindow(getFullMemoryAddress(b, d, f, 0x24, 0x28, 0),
                          getFullMemoryAddress(b, d, f, 0x26, 0x2C, 0xFFFFF));
            }
            addBars(d, f, 2);
        }
    }

    // Top-down first fit, aligned to the size.
    std::uint64_t end = limit / size * size;
    while (end >= size) {
        const std::uint64_t candidate = end - size;
        if (candidate < base) {
            return 0;
        }
        std::uint64_t lowestStart = end;
        for (const auto& range : used) {
            if (range.start < end && range.end > candidate && range.start < lowestStart) {
                lowestStart = range.start;
            }
        }
        if (lowestStart == end) {
            return candidate;
        }
        end = lowestStart / size * size;
    }
    return 0;
}

bool PciConfigurationServer::writeBaseAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                              std::uint16_t offset, const PciBaseAddress& description)
{
    if (server_ == nullptr) {
        return false;
    }
    (void)server_->readConfigDword(bus, device, function, offset);
    std::uint32_t value = 0;
    std::uint16_t decodeBit = 0;
    if (description.isIo) {
        if ((description.address & 3) != 0 || description.address > 0xFFFFFFFFull) {
            return false;
        }
        value = static_cast<std::uint32_t>(description.address) | (description.registerValue & 2) | 1;
        decodeBit = 1;
    } else {
        if ((description.address & 0xF) != 0) {
            return false;
        }
        value = static_cast<std::uint32_t>(description.address) | (description.registerValue & 0xF);
        if (description.below1MiB) {
            value |= 2;
        }
        if (description.is64Bit) {
            const auto upper = static_cast<std::uint32_t>(description.address >> 32);
            const auto high = static_cast<std::uint16_t>(offset + 4);
            server_->writeConfigDword(bus, device, function, high, upper);
            if (server_->readConfigDword(bus, device, function, high) != upper) {
                return false;
            }
            value |= 4;
        } else if (description.address > 0xFFFFFFFFull) {
            return false;
        }
        if (description.prefetchable) {
            value |= 8;
        }
        decodeBit = 2;
    }
    const std::uint16_t command = server_->readConfigWord(bus, device, function, kCommand);
    if ((command & decodeBit) != 0) {
        server_->writeConfigWord(bus, device, function, kCommand, static_cast<std::uint16_t>(command & ~decodeBit));
    }
    server_->writeConfigDword(bus, device, function, offset, value);
    const std::uint32_t readBack = server_->readConfigDword(bus, device, function, offset);
    if ((command & decodeBit) != 0) {
        server_->writeConfigWord(bus, device, function, kCommand, command);
    }
    return readBack == value;
}

bool PciConfigurationServer::findCapabilitiesPointer(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                                     std::uint8_t capability, std::uint8_t& offset)
{
    if (server_ == nullptr || (server_->readConfigWord(bus, device, function, 0x06) & 0x10) == 0) {
        return false;
    }
    std::uint8_t at = server_->readConfigByte(bus, device, function, 0x34);
    for (int i = 0; at != 0 && i < kMaxCapabilities; ++i) {
        if (server_->readConfigByte(bus, device, function, at) == capability) {
            offset = at;
            return true;
        }
        at = server_->readConfigByte(bus, device, function, static_cast<std::uint16_t>(at + 1));
    }
    return false;
}

std::uint8_t PciConfigurationServer::getPowerManagementState(std::uint8_t bus, std::uint8_t device,
                                                             std::uint8_t function, std::uint8_t capability)
{
    if (server_ == nullptr) {
        return 0;
    }
    return server_->readConfigWord(bus, device, function, static_cast<std::uint16_t>(capability + 4)) & 3;
}

bool PciConfigurationServer::isPowerManagementDeviceSpecificInit(std::uint8_t bus, std::uint8_t device,
                                                                 std::uint8_t function, std::uint8_t capability)
{
    return server_ != nullptr &&
           (server_->readConfigWord(bus, device, function, static_cast<std::uint16_t>(capability + 2)) & 0x20) != 0;
}

void PciConfigurationServer::setPowerManagementState(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                                     std::uint8_t capability, std::uint8_t state)
{
    if (server_ == nullptr) {
        return;
    }
    const auto control = static_cast<std::uint16_t>(capability + 4);
    const std::uint16_t current = server_->readConfigWord(bus, device, function, control);
    server_->writeConfigWord(bus, device, function, control,
                             static_cast<std::uint16_t>((current & 0xFFFC) | (state & 3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void PciConfigurationServer::enableCommandBits(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                               std::uint16_t bits)
{
    if (server_ == nullptr) {
        return;
    }
    const std::uint16_t command = server_->readConfigWord(bus, device, function, 0x04);
    if ((command | bits) != command) {
        server_->writeConfigWord(bus, device, function, 0x04, static_cast<std::uint16_t>(command | bits));
    }
}

} // namespace Tovra::Disk

namespace Tovra::Disk {

bool PciConfigurationServer::setupPciEntryForUse(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                                 bool busMastering, std::uint8_t barMask)
{
    if (server_ == nullptr) {
        return false;
    }
    std::uint8_t power = 0;
    const bool hasPower = findCapabilitiesPointer(bus, device, function, kPowerManagement, power);
    const std::uint8_t state = hasPower ? getPowerManagementState(bus, device, function, power) : 0;
    if (hasPower && state == 3 && isPowerManagementDeviceSpecificInit(bus, device, function, power)) {
        return false;
    }
    if (headerLayout(*server_, bus, device, function) != 0) {
        return false;
    }

    bool usesIo = false;
    bool usesMemory = false;
    for (unsigned index = 0; index < 6; ++index) {
        const bool required = (barMask & (1u << index)) != 0;
        const auto offset = static_cast<std::uint16_t>(kFirstBar + 4 * index);
        PciBaseAddress bar;
        if (!readBaseAddress(bus, device, function, offset, true, bar, required)) {
            if (required) {
                return false;
            }
            continue;
        }
        if (bar.isIo) {
            usesIo = true;
            if (bar.address == 0) {
                bar.address = allocateDeviceIoPort(bus, bar.size);
                if (bar.address == 0 || !writeBaseAddress(bus, device, function, offset, bar)) {
                    return false;
                }
            }
        } else {
            usesMemory = true;
            if (bar.address == 0) {
                if (bar.prefetchable) {
                    return false;
                }
                bar.address = allocateDeviceMemory(bus, bar.size);
                if (bar.address == 0 || !writeBaseAddress(bus, device, function, offset, bar)) {
                    return false;
                }
            }
            if (bar.is64Bit) {
                ++index;
            }
        }
    }

    std::uint16_t bits = (usesIo ? 1 : 0) + (usesMemory ? 2 : 0);
    if (busMastering) {
        bits |= 4;
    }
    if (bits != 0) {
        // Every bridge from bus 0 down to the function's bus.
        for (unsigned searched = 0; searched != bus;) {
            std::uint8_t d = 0, f = 0, secondary = 0;
            const auto at = static_cast<std::uint8_t>(searched);
            if (!findPciToPciBridgeDevice(bus, at, d, f, secondary)) {
                break;
            }
            enableCommandBits(at, d, f, 7);
            if (secondary <= searched) {
                break;
            }
            searched = secondary;
        }
        enableCommandBits(bus, device, function, bits);
    }
    if (hasPower && state != 0) {
        setPowerManagementState(bus, device, function, power, 0);
    }
    return true;
}

} // namespace Tovra::Disk
