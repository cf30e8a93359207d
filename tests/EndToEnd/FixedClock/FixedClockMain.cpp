// The program with its clock stopped: time() answers the same second the
// whole run, so two captures of one disk carry the same time stamps and
// differ only where they were made otherwise.
//   EndToEndFixedClock <seconds since 1970> <program arguments...>
#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
std::time_t stopped = 0;
} // namespace

// Takes the place of the C library's for the whole program.
extern "C" std::time_t time(std::time_t* out) noexcept
{
    if (out != nullptr)
        *out = stopped;
    return stopped;
}

int main(int argc, char** argv, char** envp)
{
    char* end = nullptr;
    if (argc >= 2)
        stopped = static_cast<std::time_t>(std::strtoll(argv[1], &end, 10));
    if (argc < 2 || end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "usage: %s <seconds since 1970> <program arguments...>\n", argv[0]);
        return 2;
    }
    argv[1] = argv[0];
    return Tovra::tovraMain(argc - 1, argv + 1, envp);
}
