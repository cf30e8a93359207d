// The USB topology: the root hub of every host controller and every hub
// below them, with their ports and the descriptors of the devices there.
#pragma once

#include "Core/CorvaneObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Win32 {
class Win32File;
}

namespace Tovra::Disk {

namespace Usb {

// One port of a hub.
class UsbTarget {
public:
    virtual ~UsbTarget();
    // Bytes copied into buffer; 0 on failure.
    virtual std::uint32_t getDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language, void* buffer,
                                        std::uint32_t length) = 0;
};

} // namespace Usb

using UsbHubDescriptor = std::array<std::uint8_t, 71>;

class UsbHub {
public:
    virtual ~UsbHub();
    virtual bool isRootHub() const = 0;
    virtual std::uint64_t getPortCount() const = 0;
    // Ports from 0.
    virtual bool isDeviceConnected(std::uint8_t port) = 0;
    virtual void getHubDescriptor(UsbHubDescriptor& descriptor) const = 0;
    virtual Usb::UsbTarget& getUsbTarget(std::uint8_t port) = 0;
};

class UsbServer : public Corvane::CorvaneObject {
public:
    // "UsbServer"
    const char* getName() const override;
    virtual void refresh() = 0;
    virtual std::size_t getHubCount() const = 0;
    virtual std::shared_ptr<UsbHub> getHub(std::size_t index) const = 0;
};

class UsbHubWin32 : public UsbHub {
public:
    // The first 35 bytes of USB_NODE_CONNECTION_INFORMATION.
    using ConnectionInfo = std::array<std::uint8_t, 35>;

    class Win32UsbTarget : public Usb::UsbTarget {
    public:
        Win32UsbTarget(UsbHubWin32& hub, std::uint8_t port) : hub_(&hub), port_(port) {}
        std::uint32_t getDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language, void* buffer,
                                    std::uint32_t length) override;

    private:
        UsbHubWin32* hub_;
        std::uint8_t port_;
    };

    UsbHubWin32(std::shared_ptr<Win32::Win32File> device, bool root);
    ~UsbHubWin32() override;
    UsbHubWin32(const UsbHubWin32&) = delete;
    UsbHubWin32& operator=(const UsbHubWin32&) = delete;

    // None when the device does not open.
    static std::shared_ptr<UsbHubWin32> make(const std::u16string& path, bool root);

    bool isRootHub() const override { return root_; }
    std::uint64_t getPortCount() const override { return portCount_; }
    bool isDeviceConnected(std::uint8_t port) override;
    void getHubDescriptor(UsbHubDescriptor& descriptor) const override { descriptor = hubDescriptor_; }
    Usb::UsbTarget& getUsbTarget(std::uint8_t port) override { return *targets_.at(port); }

    bool getConnectionInfo(std::uint8_t port, ConnectionInfo& info);
    // Of the hub on the port; empty when none.
    std::u16string getConnectionName(std::uint8_t port);
    std::uint32_t getDescriptor(std::uint8_t port, std::uint8_t type, std::uint8_t index, std::uint16_t language,
                                void* buffer, std::uint32_t length);
    void growBuffer(std::size_t bytes);
    std::size_t getBufferSize() const noexcept { return bufferSize_; }

private:
    std::shared_ptr<Win32::Win32File> device_;
    std::uint64_t portCount_ = 0;
    std::shared_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_ = 0;
    bool root_;
    UsbHubDescriptor hubDescriptor_{};
    std::vector<std::unique_ptr<Win32UsbTarget>> targets_;
};

class UsbServerWin32 : public UsbServer {
public:
    // Walks the whole topology.
    UsbServerWin32();
    ~UsbServerWin32() override;

    void initialise();
    // Finds the hubs below the root hubs again, breadth first.
    void refresh() override;
    // Root hubs first, then the other hubs in the order found.
    std::size_t getHubCount() const override;
    std::shared_ptr<UsbHub> getHub(std::size_t index) const override;

    static std::u16string getRootHubName(Win32::Win32File& controller);
    void addExternalHubs(UsbHubWin32& hub);

private:
    std::vector<std::shared_ptr<UsbHubWin32>> rootHubs_;
    std::vector<std::shared_ptr<UsbHubWin32>> externalHubs_;
};

} // namespace Tovra::Disk
