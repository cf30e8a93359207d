// The program over a disk that stops answering part way: every read or
// write of the host path at or after the byte offset fails as on a disk
// that was pulled (ENODEV), the rest answers as before.
//   EndToEndVanishingSource <host path> <byte offset> <program arguments...>
#include "Platform/DiskIo.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv, char** envp)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <host path> <byte offset> <program arguments...>\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    Tovra::Platform::DiskFault gone;
    gone.offset = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "%s: the offset '%s' is not a number\n", argv[0], argv[2]);
        return 2;
    }
    gone.error = ENODEV;
    Tovra::Platform::injectDiskFault(argv[1], gone);
    argv[2] = argv[0];
    return Tovra::tovraMain(argc - 2, argv + 2, envp);
}
