// The platform's drive-layout reader (what IOCTL_DISK_GET_DRIVE_LAYOUT_EX
// answers) over a damaged or hostile disk image: MBR with its EBR chain, GPT
// headers, their backups and entry arrays.
#include "Platform/DiskIo.h"
#include "Support/SparseDiskImage.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid()) {
        return 0;
    }
    const int fd = memfd_create("drive-layout-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const std::uint64_t blocks = image.getBlockCount();
    if (ftruncate(fd, static_cast<off_t>(blocks * image.getBlockSize())) == 0) {
        for (const auto& [number, bytes] : image.blocks()) {
            (void)pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(number * bytes.size()));
        }
        std::vector<BYTE> layout;
        Tovra::Platform::detail::readDriveLayout(fd, image.getBlockSize(), layout);
    }
    close(fd);
    return 0;
}
