#include "Platform/ChildProcess.h"

#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/File.h"
#include "Platform/Machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <map>
#include <memory>
#include <thread>

extern char** environ;

namespace {

using Tovra::Platform::KernelObject;

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        const unsigned u = unit;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::u16string textOf(LPCWSTR text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

class ThreadObject : public KernelObject {};

// What the process handle's event stands for; fields under the wait lock.
struct ChildRecord {
    pid_t pid = 0;
    std::weak_ptr<KernelObject> event;
    bool ended = false;
    bool terminated = false;
    DWORD terminateCode = 0;
    DWORD exitCode = STILL_ACTIVE;
};

std::map<const KernelObject*, std::shared_ptr<ChildRecord>>& children()
{
    static auto* table = new std::map<const KernelObject*, std::shared_ptr<ChildRecord>>;
    return *table;
}

// Under the wait lock.
std::shared_ptr<ChildRecord> recordOf(HANDLE process)
{
    std::shared_ptr<KernelObject> object = Tovra::Platform::findHandle(process);
    if (!object)
        return nullptr;
    auto it = children().find(object.get());
    if (it == children().end() || it->second->event.lock() != object)
        return nullptr;
    return it->second;
}

// A host path for a Windows or host path; empty when there is none.
std::string hostPath(const std::string& path)
{
    if (path.empty())
        return path;
    if (path[0] == '/')
        return path;
    if (auto mapped = Tovra::Platform::Machine::current()->hostPathFor(path))
        return *mapped;
    std::string relative = path;
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    return relative;
}

// Copies the child's output into the output handle until the pipe ends; the
// process handle is signalled once the child has ended and what it wrote is
// copied.
void watch(std::shared_ptr<ChildRecord> record, HANDLE processHandle, int pipeFd, HANDLE output)
{
    char buffer[4096];
    auto copyOut = [&](bool blocking) {
        // false when the pipe has ended
        for (;;) {
            const ssize_t n = ::read(pipeFd, buffer, sizeof buffer);
            if (n > 0) {
                DWORD written = 0;
                WriteFile(output, buffer, static_cast<DWORD>(n), &written, nullptr);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN && !blocking)
                return true;
            return false;
        }
    };

    int status = 0;
    bool pipeOpen = pipeFd >= 0;
    for (;;) {
        const pid_t done = ::waitpid(record->pid, &status, pipeOpen ? WNOHANG : 0);
        if (done == record->pid || (done < 0 && errno != EINTR))
            break;
        if (pipeOpen) {
            pollfd poller{pipeFd, POLLIN, 0};
            if (::poll(&poller, 1, 20) > 0) {
                const int flags = ::fcntl(pipeFd, F_GETFL);
                ::fcntl(pipeFd, F_SETFL, flags | O_NONBLOCK);
                pipeOpen = copyOut(false);
                ::fcntl(pipeFd, F_SETFL, flags);
            }
        }
    }
    if (pipeOpen) {
        ::fcntl(pipeFd, F_SETFL, ::fcntl(pipeFd, F_GETFL) | O_NONBLOCK);
        pipeOpen = copyOut(false);
    }
    {
        std::lock_guard lock(Tovra::Platform::waitMutex());
        if (record->terminated)
            record->exitCode = record->terminateCode;
        else if (WIFEXITED(status))
            record->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            record->exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
        else
            record->exitCode = 1;
        record->ended = true;
        std::shared_ptr<KernelObject> event = record->event.lock();
        if (event && Tovra::Platform::findHandle(processHandle) == event)
            Tovra::Platform::setEventLocked(processHandle);
        Tovra::Platform::waitCondition().notify_all();
    }
    if (pipeOpen) {
        // Descendants may still write to it.
        ::fcntl(pipeFd, F_SETFL, ::fcntl(pipeFd, F_GETFL) & ~O_NONBLOCK);
        copyOut(true);
    }
    if (pipeFd >= 0)
        ::close(pipeFd);
    if (output != nullptr)
        CloseHandle(output);
}

} // namespace

namespace Tovra::Platform {

std::vector<std::string> splitCommandLine(const std::u16string& line)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (i < n && isSpace(line[i]))
        ++i;
    if (i == n)
        return arguments;
    // The program name: up to the closing quote, or to white space.
    std::u16string program;
    if (line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"')
            program += line[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isSpace(line[i]))
            program += line[i++];
    }
    arguments.push_back(toUtf8(program));
    for (;;) {
        while (i < n && isSpace(line[i]))
            ++i;
        if (i >= n)
            break;
        std::u16string argument;
        bool quoted = false;
        while (i < n && (quoted || !isSpace(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    argument.append(slashes / 2, u'\\');
                    if (slashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, u'\\');
                }
            } else if (line[i] == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(toUtf8(argument));
    }
    return arguments;
}

}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*,
                    BOOL, DWORD, LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation)
{
    if (applicationName != nullptr || environment != nullptr || processInformation == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const std::vector<std::string> arguments = Tovra::Platform::splitCommandLine(textOf(commandLine));
    if (arguments.empty() || arguments[0].empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& name = arguments[0];
    const bool searchPath = name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                            name.find(':') == std::string::npos;
    const std::string program = searchPath ? name : hostPath(name);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct ActionsGuard {
        posix_spawn_file_actions_t* actions;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
    } actionsGuard{&actions};

    if (currentDirectory != nullptr && *currentDirectory != 0) {
        const std::string directory = hostPath(toUtf8(currentDirectory));
        struct stat info{};
        if (directory.empty() || ::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }

    // Standard output and error through one pipe when they are one handle.
    HANDLE output = nullptr;
    int pipeFds[2] = {-1, -1};
    if (startupInfo != nullptr && (startupInfo->dwFlags & STARTF_USESTDHANDLES) != 0) {
        HANDLE out = startupInfo->hStdOutput;
        HANDLE err = startupInfo->hStdError;
        for (HANDLE h : {out, err}) {
            if (h != nullptr && h != INVALID_HANDLE_VALUE && !Tovra::Platform::findHandle(h)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
        }
        HANDLE target = out != nullptr && out != INVALID_HANDLE_VALUE ? out : err;
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (target != nullptr && target != INVALID_HANDLE_VALUE) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                Tovra::Platform::setLastErrorFromErrno(errno);
                return FALSE;
            }
            output = Tovra::Platform::addHandle(Tovra::Platform::findHandle(target));
        }
        for (int fd : {1, 2}) {
            HANDLE h = fd == 1 ? out : err;
            if (h == target && pipeFds[1] >= 0)
                posix_spawn_file_actions_adddup2(&actions, pipeFds[1], fd);
            else
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        }
    }

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    argv[0] = const_cast<char*>(program.c_str());

    pid_t pid = 0;
    const int result = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                                  : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (result != 0) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        if (output != nullptr)
            CloseHandle(output);
        SetLastError(result == ENOENT || result == ENOTDIR ? ERROR_FILE_NOT_FOUND
                     : result == EACCES || result == EPERM ? ERROR_ACCESS_DENIED
                     : result == ENOEXEC                   ? ERROR_BAD_EXE_FORMAT
                                                           : Tovra::Platform::errorFromErrno(result));
        return FALSE;
    }

    HANDLE process = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto record = std::make_shared<ChildRecord>();
    record->pid = pid;
    {
        std::lock_guard lock(Tovra::Platform::waitMutex());
        std::shared_ptr<KernelObject> event = Tovra::Platform::findHandle(process);
        record->event = event;
        auto& table = children();
        for (auto it = table.begin(); it != table.end();) {
            it = it->second->event.expired() ? table.erase(it) : std::next(it);
        }
        table[event.get()] = record;
    }
    std::thread(watch, record, process, pipeFds[0], output).detach();

    processInformation->hProcess = process;
    processInformation->hThread = Tovra::Platform::addHandle(std::make_shared<ThreadObject>());
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode)
{
    std::lock_guard lock(Tovra::Platform::waitMutex());
    std::shared_ptr<ChildRecord> record = recordOf(process);
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = record->ended ? record->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    std::unique_lock lock(Tovra::Platform::waitMutex());
    std::shared_ptr<ChildRecord> record = recordOf(process);
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (record->ended || record->terminated) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    record->terminated = true;
    record->terminateCode = exitCode;
    ::kill(record->pid, SIGKILL);
    Tovra::Platform::waitCondition().wait(lock, [&] { return record->ended; });
    return TRUE;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    const std::string wanted = toUtf8(textOf(name));
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || static_cast<std::size_t>(equals - *entry) != wanted.size() ||
            strncasecmp(*entry, wanted.c_str(), wanted.size()) != 0)
            continue;
        // UTF-8 value to UCS-2.
        std::u16string value;
        const auto* p = reinterpret_cast<const unsigned char*>(equals + 1);
        while (*p != 0) {
            if (*p < 0x80) {
                value += static_cast<char16_t>(*p++);
            } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
                value += static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if ((*p & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                value += static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
            } else {
                value += u'\uFFFD';
                ++p;
            }
        }
        if (buffer == nullptr || size <= value.size())
            return static_cast<DWORD>(value.size() + 1);
        std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(char16_t));
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(value.size());
    }
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
}
