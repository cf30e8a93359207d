// The program over a disk whose writes to one byte range fail as on a bad
// disk (EIO); reads and every other write answer as before. With "flush" for
// the range, the writes succeed and every flush of the file to its medium
// fails instead, as a write-back that the volume cannot store. With
// "corrupt", writes of the byte at the offset succeed but store it with its
// lowest bit inverted, as a medium that keeps other bytes than it was sent.
// With "reads", reads of the byte range fail instead and every write succeeds.
// With "slow", every transfer succeeds after waiting the microseconds given
// for each MiB of it, as a slow disk.
//   EndToEndFailingWrites <host path> <byte offset> <byte length> <program arguments...>
//   EndToEndFailingWrites <host path> flush - <program arguments...>
//   EndToEndFailingWrites <host path> corrupt <byte offset> <program arguments...>
//   EndToEndFailingWrites <host path> reads <byte offset> <byte length> <program arguments...>
//   EndToEndFailingWrites <host path> slow <microseconds per MiB> <program arguments...>
#include "Platform/DiskIo.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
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
    const bool reads = argc >= 5 && std::strcmp(argv[2], "reads") == 0;
    const bool slow = argc >= 4 && std::strcmp(argv[2], "slow") == 0;
    bool given = false;
    std::uint64_t wait = 0;
    if (slow)
        given = number(argv[3], wait) && wait > 0 && wait <= UINT32_MAX;
    else if (corrupts)
        given = number(argv[3], bad.offset);
    else if (reads)
        given = number(argv[3], bad.offset) && number(argv[4], bad.length);
    else
        given = flushes || (argc >= 4 && number(argv[2], bad.offset) && number(argv[3], bad.length));
    if (!given) {
        std::fprintf(stderr, "usage: %s <host path> <byte offset> <byte length> <program arguments...>\n", argv[0]);
        std::fprintf(stderr, "       %s <host path> flush - <program arguments...>\n", argv[0]);
        std::fprintf(stderr, "       %s <host path> corrupt <byte offset> <program arguments...>\n", argv[0]);
        std::fprintf(stderr, "       %s <host path> reads <byte offset> <byte length> <program arguments...>\n",
                     argv[0]);
        std::fprintf(stderr, "       %s <host path> slow <microseconds per MiB> <program arguments...>\n", argv[0]);
        return 2;
    }
    bad.error = slow ? 0 : EIO;
    bad.reads = slow;
    bad.microsecondsPerMiB = static_cast<std::uint32_t>(wait);
    if (flushes) {
        bad.writes = false;
        bad.flushes = true;
    }
    if (corrupts) {
        bad.length = 1;
        bad.writes = false;
        bad.corrupts = true;
    }
    if (reads) {
        bad.reads = true;
        bad.writes = false;
    }
    Tovra::Platform::injectDiskFault(argv[1], bad);
    const int used = reads ? 4 : 3;
    argv[used] = argv[0];
    return Tovra::tovraMain(argc - used, argv + used, envp);
}
