// The program with a tape unit behind the host file of a machine's tape
// drive: the file holds the medium, read when the program starts and kept
// up to date with every write, so the next run finds what this one wrote.
//   EndToEndTapeUnit <host path> <capacity in bytes> <program arguments...>
#include "Platform/DiskIo.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"
#include "tovra/src/core/targets/Tape/TapeUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

class TapeDrive : public Tovra::Platform::DiskDeviceDouble {
public:
    TapeDrive(std::string path, std::size_t capacity) : path_(std::move(path))
    {
        unit_.medium = TestSupport::fileContent<std::vector<std::uint8_t>>(path_);
        unit_.capacity = capacity;
    }

    bool scsiCommand(Tovra::Platform::ScsiCommand& command) override
    {
        if (command.cdbLength != 6) {
            // Only six-byte commands: an invalid operation code.
            command.status = 2;
            std::memset(command.sense, 0, sizeof command.sense);
            command.sense[0] = 0x70;
            command.sense[2] = 5;
            command.sense[7] = 10;
            command.sense[12] = 0x20;
            return true;
        }
        const bool in = command.direction == SCSI_IOCTL_DATA_IN;
        const bool out = command.direction == SCSI_IOCTL_DATA_OUT;
        const Tovra::Testing::TapeUnit::Answer answer =
            unit_.run(command.cdb, in ? command.data : nullptr, out ? command.data : nullptr, command.length);
        command.status = answer.good ? 0 : 2;
        command.transferred = answer.transferred;
        std::memcpy(command.sense, answer.sense, sizeof answer.sense);
        keep();
        return true;
    }

    bool adapterProperties(DWORD& maximumTransferLength, DWORD& alignmentMask) override
    {
        maximumTransferLength = 65536;
        alignmentMask = 0;
        return true;
    }

private:
    // Writes the medium from the first byte that changed and cuts the file there.
    void keep()
    {
        const std::size_t from = unit_.takeChanges();
        if (from > unit_.medium.size())
            return;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(path_.c_str());
            std::abort();
        }
        const std::size_t length = unit_.medium.size() - from;
        const bool written = length == 0 || ::pwrite(fd, unit_.medium.data() + from, length,
                                                     static_cast<off_t>(from)) == static_cast<ssize_t>(length);
        if (!written || ::ftruncate(fd, static_cast<off_t>(unit_.medium.size())) != 0) {
            std::perror(path_.c_str());
            std::abort();
        }
        ::close(fd);
    }

    std::string path_;
    Tovra::Testing::TapeUnit unit_;
};

} // namespace

int main(int argc, char** argv, char** envp)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <host path> <capacity in bytes> <program arguments...>\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long long capacity = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "%s: the capacity '%s' is not a number\n", argv[0], argv[2]);
        return 2;
    }
    Tovra::Platform::installDiskDeviceDouble(argv[1], std::make_shared<TapeDrive>(argv[1], capacity));
    argv[2] = argv[0];
    return Tovra::tovraMain(argc - 2, argv + 2, envp);
}
