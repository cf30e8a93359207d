// The program over a disk whose writes to one byte range fail as on a bad
// disk (EIO); reads and every other write answer as before. With "flush" for
// the range, the writes succeed and every flush of the file to its medium
// fails instead, as a write-back that the volume cannot store. With
// "corrupt", writes of the byte at the offset succeed but store it with its
// lowest bit inverted, as a medium that keeps other bytes than it was sent.
// With "read", the reads of the sector at the offset fail instead (EIO).
//   EndToEndFailingWrites <host path> <byte offset> <byte length> <program arguments...>
//   EndToEndFailingWrites <host path> flush - <program arguments...>
//   EndToEndFailingWrites <host path> corrupt <byte offset> <program arguments...>
//   EndToEndFailingWrites <host path> read <byte offset> <program arguments...>
#include "Platform/DiskIo.h"
#include "tovra/src/core/run/Main/ProgramEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    const bool flushes = argc >= 4 && std::strcmp(argv[2], "flush") == 0;
    const bool corrupts = argc >= 4 && std::strcmp(argv[2], "corrupt") == 0;
    const bool reads = argc >= 4 && std::strcmp(argv[2], "read") == 0;
    bool given = false;
    if (corrupts || reads)
        given = number(argv[3], bad.offset);
    else
        given = flushes || (argc >= 4 && number(argv[2], bad.offset) && number(argv[3], bad.length));
    if (!given) {
        std::fprintf(stderr, "usage: %s <host path> <byte offset> <byte length> <program arguments...>\n", argv[0]);
        std::fprintf(stderr, "       %s <host path> flush - <program arguments...>\n", argv[0]);
        std::fprintf(stderr, "       %s <host path> corrupt <byte offset> <program arguments...>\n", argv[0]);
        std::fprintf(stderr, "       %s <host path> read <byte offset> <program arguments...>\n", argv[0]);
        return 2;
    }
    bad.error = EIO;
    bad.reads = false;
    if (flushes) {
        bad.writes = false;
        bad.flushes = true;
    }
    if (reads) {
        bad.length = 512;
        bad.reads = true;
        bad.writes = false;
    }
    if (corrupts) {
        bad.length = 1;
        bad.writes = false;
        bad.corrupts = true;
    }
    Tovra::Platform::injectDiskFault(argv[1], bad);
    argv[3] = argv[0];
    return Tovra::tovraMain(argc - 3, argv + 3, envp);
}
