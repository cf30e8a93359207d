#include "Disk/Pci/PciServer.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Win32/Driver/KernalDriverHandle.h"

#include <cstring>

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

} // namespace

PciServer::~PciServer() = default;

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
    static bool tried = false;
    static PciServer* server = nullptr;
    if (!tried) {
        tried = true;
        Core::TraceScope scope("PciServer", "make");
        if (auto driver = Win32::KernalDriverHandle::make("RuZevUrad.sys", "RuZevUrad")) {
            server = PciServerNt::open(std::move(driver)).release();
        }
    }
    return server;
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
