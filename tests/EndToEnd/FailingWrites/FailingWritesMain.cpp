// The program over a disk whose writes to one byte range fail as on a bad
// disk (EIO); reads and every other write answer as before.
//   EndToEndFailingWrites <host path> <byte offset> <byte length> <program arguments...>
#include "Platform/DiskIo.h"
#include "tovra/src/core/Main/ProgramEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool number(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv, char** envp)
{
    Tovra::Platform::DiskFault bad;
    if (argc < 4 || !number(argv[2], bad.offset) || !number(argv[3], bad.length)) {
        std::fprintf(stderr, "usage: %s <host path> <byte offset> <byte length> <program arguments...>\n", argv[0]);
        return 2;
    }
    bad.error = EIO;
    bad.reads = false;
    Tovra::Platform::injectDiskFault(argv[1], bad);
    argv[3] = argv[0];
    return Tovra::tovraMain(argc - 3, argv + 3, envp);
}
