// A kernel-mode driver to talk to: its device is opened when the driver
// runs already; otherwise the driver is installed as a demand-start kernel
// service, started and then opened. The handle stops a service it started
// and deletes one it created, and leaves everything else as it found it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Core {
class GenericError;
}
namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Win32 {

class Win32File;

class KernalDriverHandle {
public:
    KernalDriverHandle(std::string driverFileName, std::string serviceName);
    explicit KernalDriverHandle(std::string serviceName);
    KernalDriverHandle(const KernalDriverHandle&) = delete;
    KernalDriverHandle& operator=(const KernalDriverHandle&) = delete;
    virtual ~KernalDriverHandle();

    // A ready handle (its device open), or empty.
    static std::shared_ptr<KernalDriverHandle> make(const std::string& driverFileName,
                                                    const std::string& serviceName);
    static std::shared_ptr<KernalDriverHandle> make(const std::string& serviceName);

    // Opens "\\.\" + service name.
    bool open();
    bool close();
    // True when the service was created or existed already.
    bool install();
    // True when it was started or runs already.
    bool start();
    bool stop();
    bool pause();
    bool unpause();
    bool uninstall();
    // The file exists and is readable, lies on a fixed drive letter and is a
    // 32-bit Windows image; fullPath receives its full path from the drive
    // test on.
    bool isValidFileName(const std::string& fileName, std::string& fullPath);

    std::shared_ptr<Utilities::AsyncIo> deviceIoControl(std::uint32_t controlCode, void* inBuffer,
                                                        std::uint32_t inLength, void* outBuffer,
                                                        std::uint32_t outLength);
    std::shared_ptr<Core::GenericError> deviceIoControlNoThrow(std::uint32_t controlCode, void* inBuffer,
                                                               std::uint32_t inLength, void* outBuffer,
                                                               std::uint32_t outLength, std::uint32_t& bytesReturned);

    bool wasFoundRunning() const noexcept { return foundRunning_; }
    const std::string& getServiceName() const noexcept { return serviceName_; }

private:
    bool control(std::uint32_t code);

    std::string driverFileName_;
    std::string serviceName_;
    std::shared_ptr<Win32File> device_;
    bool foundRunning_ = false;
    // What this handle did to the service, and so must undo.
    bool createdService_ = false;
    bool startedService_ = false;
};

} // namespace Tovra::Win32
