#include "Utilities/Process/Process.h"

#include "Platform/ChildProcess.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/File.h"

#include <vector>

namespace Tovra::Utilities {

Process::~Process()
{
    if (process_ != nullptr) {
        TerminateProcess(process_, 0);
        release();
    }
}

void Process::release() noexcept
{
    if (process_ != nullptr) {
        CloseHandle(process_);
        process_ = nullptr;
    }
}

bool Process::start(const std::u16string& commandLine, bool hide, bool inheritHandles,
                    const std::u16string& workingDirectory)
{
    return start(commandLine, std::u16string(), hide, inheritHandles, workingDirectory);
}

bool Process::start(const std::u16string& commandLine, const std::u16string& outputFile, bool hide,
                    bool inheritHandles, const std::u16string& workingDirectory)
{
    if (process_ != nullptr) {
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (hide) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output = CreateFileW(outputFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output != INVALID_HANDLE_VALUE) {
            startup.dwFlags |= STARTF_USESTDHANDLES;
            startup.hStdInput = nullptr;
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
    }
    // The system may change its copy of the command line.
    std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    PROCESS_INFORMATION info{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                       hide ? DETACHED_PROCESS : 0, nullptr, workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                       &startup, &info);
    if (output != INVALID_HANDLE_VALUE) {
        CloseHandle(output);
    }
    if (!started) {
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

bool Process::wait(std::uint32_t milliseconds, std::uint32_t& exitCode)
{
    if (process_ == nullptr || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) {
        return false;
    }
    exitCode = code;
    return true;
}

bool Process::terminate(std::uint32_t& exitCode)
{
    if (process_ == nullptr || !TerminateProcess(process_, 0)) {
        return false;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process_, &code)) {
        exitCode = code;
    }
    release();
    return true;
}

namespace {

bool runChild(Process& process, std::uint32_t milliseconds, std::uint32_t& exitCode)
{
    if (process.wait(milliseconds, exitCode)) {
        return true;
    }
    // Overran its time: ended here, which is no success.
    std::uint32_t terminatedCode = 0;
    if (process.terminate(terminatedCode)) {
        exitCode = terminatedCode;
    }
    return false;
}

} // namespace

bool runProcessWithOutput(const std::u16string& commandLine, const std::u16string& outputFile, bool hide,
                          std::uint32_t milliseconds, std::uint32_t& exitCode)
{
    Process process;
    if (!process.start(commandLine, outputFile, hide, true, std::u16string())) {
        return false;
    }
    return runChild(process, milliseconds, exitCode);
}

bool runProcess(const std::u16string& commandLine, bool hide, std::uint32_t milliseconds, std::uint32_t& exitCode)
{
    Process process;
    if (!process.start(commandLine, hide, false, std::u16string())) {
        return false;
    }
    return runChild(process, milliseconds, exitCode);
}

} // namespace Tovra::Utilities
