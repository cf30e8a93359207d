// PCI configuration space: the server that reads a function's registers
// (through the kernel driver "RuZevUrad" on Windows), the walk over the
// functions present, and the configuration server that reads BARs and
// capabilities.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <memory>

namespace Tovra::Win32 {
class KernalDriverHandle;
}

namespace Tovra::Disk {

class PciServer : public Corvane::CorvaneObject {
public:
    ~PciServer() override;
    // "PciServer"
    const char* getName() const override;

    // The process's server, or null when the driver cannot be had (the
    // first call decides for the run).
    static PciServer* make();
    // Deletes the server make gave and allows a new attempt.
    static void destroy();

    virtual std::uint8_t getBusCount() = 0;
    // All ones on failure.
    virtual std::uint8_t readConfigByte(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                        std::uint16_t offset) = 0;
    virtual std::uint16_t readConfigWord(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                         std::uint16_t offset) = 0;
    virtual std::uint32_t readConfigDword(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                          std::uint16_t offset) = 0;
    // Not supported here: an internal fault (XAssert "false").
    virtual void writeConfigByte(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                 std::uint16_t offset, std::uint8_t value);
    virtual void writeConfigWord(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                 std::uint16_t offset, std::uint16_t value);
    virtual void writeConfigDword(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint16_t offset, std::uint32_t value);
};

// The server over the scan driver's device controls.
class PciServerNt : public PciServer {
public:
    PciServerNt(std::shared_ptr<Win32::KernalDriverHandle> driver, std::uint8_t busCount);
    ~PciServerNt() override;

    std::uint8_t getBusCount() override { return busCount_; }
    std::uint8_t readConfigByte(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                std::uint16_t offset) override;
    std::uint16_t readConfigWord(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                 std::uint16_t offset) override;
    std::uint32_t readConfigDword(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint16_t offset) override;

    // Version 1 in a 2052-byte answer, then 1 to 255 buses; else null.
    static std::unique_ptr<PciServerNt> open(std::shared_ptr<Win32::KernalDriverHandle> driver);

private:
    std::uint32_t read(std::uint32_t control, std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                       std::uint16_t offset, std::uint32_t size);

    std::shared_ptr<Win32::KernalDriverHandle> driver_;
    std::uint8_t busCount_;
};

// The functions present on one bus, one device, or every bus.
class PciEnumerator {
public:
    PciEnumerator(PciServer& server, std::uint8_t bus);
    PciEnumerator(PciServer& server, std::uint8_t bus, std::uint8_t device);
    explicit PciEnumerator(PciServer& server);

    bool next(std::uint8_t& bus, std::uint8_t& device, std::uint8_t& function);

private:
    PciServer& server_;
    unsigned bus_ = 0;
    unsigned device_ = 0;
    unsigned function_ = 0;
    unsigned busEnd_ = 0;
    unsigned deviceEnd_ = 32;
    unsigned deviceStart_ = 0;
};

struct PciBaseAddress {
    std::uint64_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t registerValue = 0;
    bool isMemory = false;
    bool is64Bit = false;
    bool below1MiB = false;
    bool prefetchable = false;
    bool isIo = false;
};

// Decodes a BAR from its value, its size mask and (for a 64-bit BAR) its
// upper half; false for a BAR that describes nothing.
bool decodeBaseAddress(std::uint32_t value, std::uint32_t mask, std::uint32_t upper, bool acceptZero,
                       PciBaseAddress& description);

class PciConfigurationServer : public Corvane::CorvaneObject {
public:
    // Takes the server registered as "PciServer", if any.
    PciConfigurationServer();
    ~PciConfigurationServer() override;
    // "PciConfigurationServer"
    const char* getName() const override;

    bool hasServer() const noexcept { return server_ != nullptr; }
    // Sizing writes the register and needs a server that writes; so do the
    // allocations, writeBaseAddress, setPowerManagementState,
    // enableCommandBits and setupPciEntryForUse.
    bool readBaseAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset,
                         bool sizeIt, PciBaseAddress& description, bool acceptZero);
    bool findCapabilitiesPointer(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                 std::uint8_t capability, std::uint8_t& offset);
    // The PCI-to-PCI bridge on searchBus whose secondary to subordinate
    // buses hold targetBus.
    bool findPciToPciBridgeDevice(std::uint8_t targetBus, std::uint8_t searchBus, std::uint8_t& device,
                                  std::uint8_t& function, std::uint8_t& secondaryBus);
    std::uint64_t getFullIOAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                   std::uint16_t lowRegister, std::uint16_t highRegister, std::uint32_t lowBits);
    // highRegister 0: the window has no upper half.
    std::uint64_t getFullMemoryAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                       std::uint16_t lowRegister, std::uint16_t highRegister,
                                       std::uint32_t lowBits);
    // The start of a free range of that size (and alignment) on the bus,
    // inside the window of the bridges above it; 0 when there is none.
    std::uint64_t allocateDeviceIoPort(std::uint8_t bus, std::uint32_t size);
    std::uint64_t allocateDeviceMemory(std::uint8_t bus, std::uint32_t size);
    // True when the register reads back what was written.
    bool writeBaseAddress(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset,
                          const PciBaseAddress& description);
    std::uint8_t getPowerManagementState(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                         std::uint8_t capability);
    bool isPowerManagementDeviceSpecificInit(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                             std::uint8_t capability);
    void setPowerManagementState(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                 std::uint8_t capability, std::uint8_t state);
    // ORs the bits into the command register, writing only when that changes it.
    void enableCommandBits(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t bits);
    // Powers the function up, gives its unassigned BARs room and switches on
    // decoding (and bus mastering) along the bridge path; true when ready.
    // barMask: the BARs (bit per index) that must be set up.
    bool setupPciEntryForUse(std::uint8_t bus, std::uint8_t device, std::uint8_t function, bool busMastering,
                             std::uint8_t barMask);

private:
    std::uint64_t allocate(std::uint8_t bus, std::uint32_t size, bool io);

    PciServer* server_;
};

} // namespace Tovra::Disk
