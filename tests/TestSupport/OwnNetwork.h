// Runs a test's body in a forked child with a user and network namespace of
// its own (loopback up, with multicast), so fixed ports and groups meet
// nothing else. Include before the platform's socket headers.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace Tovra::Testing {

// What body returns, "skip" when no namespace can be had.
inline std::string inOwnNetwork(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result = "skip";
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        // The machine's root takes a network namespace alone; anyone else
        // becomes root of a user namespace of its own, as unshare -rn makes
        // it, so that the tools it starts (ip) keep their rights there.
        bool own = uid == 0 && ::unshare(CLONE_NEWNET) == 0;
        if (!own && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            own = true;
            auto put = [](const char* file, const std::string& text) {
                if (FILE* f = std::fopen(file, "w")) {
                    std::fputs(text.c_str(), f);
                    std::fclose(f);
                }
            };
            put("/proc/self/setgroups", "deny");
            put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (own) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            ifreq request{};
            std::strcpy(request.ifr_name, "lo");
            request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_MULTICAST;
            if (::ioctl(fd, SIOCSIFFLAGS, &request) == 0)
                result = body();
            ::close(fd);
        }
        (void)!::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? result : "child ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace Tovra::Testing
