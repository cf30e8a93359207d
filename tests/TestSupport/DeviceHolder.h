// A process of its own ("sleep") that holds a device open on its standard
// input, for reading or for writing, until it goes: another program's use
// of the device, as `sleep 1000 < /dev/loop0p1` makes one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace TestSupport {

class DeviceHolder {
public:
    DeviceHolder(const std::string& device, bool writing)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(device.c_str(), writing ? O_WRONLY : O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0)
                ::_exit(127);
            ::execlp("sleep", "sleep", "1000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        struct stat wanted {};
        ::stat(device.c_str(), &wanted);
        // Held once its standard input is the device and it runs sleep: on a
        // loaded machine that can take a while.
        for (int i = 0; i < 12000 && pid_ > 0; ++i) {
            const std::string proc = "/proc/" + std::to_string(pid_);
            struct stat held {};
            std::string command;
            std::getline(std::ifstream(proc + "/comm"), command);
            if (::stat((proc + "/fd/0").c_str(), &held) == 0 && held.st_rdev == wanted.st_rdev && command == "sleep") {
                held_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10000);
        }
    }
    ~DeviceHolder() { release(); }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    int pid() const { return pid_; }
    // Whether the process holds the device (it could not open it, or did
    // not start in time, otherwise).
    bool held() const { return held_; }
    void release()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        held_ = false;
    }

private:
    int pid_ = -1;
    bool held_ = false;
};

} // namespace TestSupport
