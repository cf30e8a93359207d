#include "Win32/Driver/KernalDriverHandle.h"

#include "Core/Trace.h"
#include "Platform/ExecutableFiles.h"
#include "Platform/ServiceControl.h"
#include "Platform/VolumeNames.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Win32/Win32File.h"

#include <vector>

namespace Tovra::Win32 {

namespace {

const char* const kClassName = "KernalDriverHandle";

// Closes a Service Control Manager handle on every way out.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ~ServiceHandle()
    {
        if (handle_ != nullptr)
            CloseServiceHandle(handle_);
    }

    SC_HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    SC_HANDLE handle_;
};

// The service of the name, opened with full access, and its manager; false
// when either does not open.
class OpenedService {
public:
    explicit OpenedService(const std::string& name)
        : manager_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)),
          service_(manager_ ? OpenServiceA(manager_.get(), name.c_str(), SERVICE_ALL_ACCESS) : nullptr)
    {
    }

    SC_HANDLE get() const noexcept { return service_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(service_); }

private:
    ServiceHandle manager_;
    ServiceHandle service_;
};

} // namespace

KernalDriverHandle::KernalDriverHandle(std::string driverFileName, std::string serviceName)
    : driverFileName_(std::move(driverFileName)), serviceName_(std::move(serviceName))
{
    Core::TraceScope scope(kClassName, "constructor");
}

KernalDriverHandle::KernalDriverHandle(std::string serviceName) : serviceName_(std::move(serviceName))
{
    Core::TraceScope scope(kClassName, "constructor");
}

KernalDriverHandle::~KernalDriverHandle()
{
    Core::TraceScope scope(kClassName, "destructor");
    close();
    if (!foundRunning_) {
        if (startedService_) {
            stop();
        }
        // A service that existed before this handle is not its to delete.
        if (createdService_) {
            uninstall();
        }
    }
}

std::shared_ptr<KernalDriverHandle> KernalDriverHandle::make(const std::string& driverFileName,
                                                            const std::string& serviceName)
{
    Core::TraceScope scope(kClassName, "make");
    auto handle = std::make_shared<KernalDriverHandle>(driverFileName, serviceName);
    if (handle->open()) {
        handle->foundRunning_ = true;
        return handle;
    }
    if (handle->install() && handle->start() && handle->open()) {
        return handle;
    }
    return {};
}

std::shared_ptr<KernalDriverHandle> KernalDriverHandle::make(const std::string& serviceName)
{
    Core::TraceScope scope(kClassName, "make");
    auto handle = std::make_shared<KernalDriverHandle>(serviceName);
    if (handle->open()) {
        handle->foundRunning_ = true;
        return handle;
    }
    if (handle->start() && handle->open()) {
        return handle;
    }
    return {};
}

bool KernalDriverHandle::open()
{
    Core::TraceScope scope(kClassName, "open");
    device_ = Win32File::attemptOpen("\\\\.\\" + serviceName_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return static_cast<bool>(device_);
}

bool KernalDriverHandle::close()
{
    Core::TraceScope scope(kClassName, "close");
    device_.reset();
    return true;
}

bool KernalDriverHandle::install()
{
    Core::TraceScope scope(kClassName, "install");
    std::string fullPath;
    if (!isValidFileName(driverFileName_, fullPath)) {
        return false;
    }
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        return false;
    }
    ServiceHandle service(CreateServiceA(manager.get(), serviceName_.c_str(), serviceName_.c_str(),
                                         SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                         SERVICE_ERROR_NORMAL, fullPath.c_str(), nullptr, nullptr, nullptr, nullptr,
                                         nullptr));
    if (service) {
        createdService_ = true;
        return true;
    }
    return GetLastError() == ERROR_SERVICE_EXISTS;
}

bool KernalDriverHandle::start()
{
    Core::TraceScope scope(kClassName, "start");
    const OpenedService service(serviceName_);
    if (!service) {
        return false;
    }
    if (StartServiceA(service.get(), 0, nullptr)) {
        startedService_ = true;
        return true;
    }
    return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
}

bool KernalDriverHandle::control(std::uint32_t code)
{
    const OpenedService service(serviceName_);
    if (!service) {
        return false;
    }
    SERVICE_STATUS status{};
    return ControlService(service.get(), code, &status) != FALSE;
}

bool KernalDriverHandle::stop()
{
    Core::TraceScope scope(kClassName, "stop");
    const bool stopped = control(SERVICE_CONTROL_STOP);
    if (stopped) {
        startedService_ = false;
    }
    return stopped;
}

bool KernalDriverHandle::pause()
{
    Core::TraceScope scope(kClassName, "pause");
    return control(SERVICE_CONTROL_PAUSE);
}

bool KernalDriverHandle::unpause()
{
    Core::TraceScope scope(kClassName, "unpause");
    return control(SERVICE_CONTROL_CONTINUE);
}

bool KernalDriverHandle::uninstall()
{
    Core::TraceScope scope(kClassName, "uninstall");
    const OpenedService service(serviceName_);
    if (!service) {
        return false;
    }
    const bool deleted = DeleteService(service.get()) != FALSE;
    if (deleted) {
        createdService_ = false;
    }
    return deleted;
}

bool KernalDriverHandle::isValidFileName(const std::string& fileName, std::string& fullPath)
{
    Core::TraceScope scope(kClassName, "isValidFileName");
    if (!Win32File::attemptOpen(fileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        return false;
    }
    const DWORD needed = GetFullPathNameA(fileName.c_str(), 0, nullptr, nullptr);
    if (needed < 3) {
        return false;
    }
    std::vector<char> buffer(needed);
    if (GetFullPathNameA(fileName.c_str(), needed, buffer.data(), nullptr) != needed - 1) {
        return false;
    }
    if (buffer[1] != ':') {
        return false;
    }
    fullPath.assign(buffer.data(), needed - 1);
    const std::string root = fullPath.substr(0, 3);
    if (GetDriveTypeA(root.c_str()) != DRIVE_FIXED) {
        return false;
    }
    DWORD type = 0;
    return GetBinaryTypeA(fileName.c_str(), &type) && type == SCS_32BIT_BINARY;
}

std::shared_ptr<Utilities::AsyncIo> KernalDriverHandle::deviceIoControl(std::uint32_t controlCode, void* inBuffer,
                                                                        std::uint32_t inLength, void* outBuffer,
                                                                        std::uint32_t outLength)
{
    Core::TraceScope scope(kClassName, "deviceIoControl");
    return device_->asyncDeviceIoControl(controlCode, inBuffer, inLength, outBuffer, outLength);
}

std::shared_ptr<Core::GenericError> KernalDriverHandle::deviceIoControlNoThrow(std::uint32_t controlCode,
                                                                               void* inBuffer, std::uint32_t inLength,
                                                                               void* outBuffer,
                                                                               std::uint32_t outLength,
                                                                               std::uint32_t& bytesReturned)
{
    Core::TraceScope scope(kClassName, "deviceIoControlNoThrow");
    return device_->deviceIoControlNoThrow(controlCode, inBuffer, inLength, outBuffer, outLength, bytesReturned);
}

} // namespace Tovra::Win32
