// NTFS recognition without mounting: the boot sector, $MFT, $Volume and
// $Boot records of a hostile volume read for the label, format and dirty
// bit. The input is a sparse image of the volume (Support/SparseDiskImage.h);
// the seeds are volumes mkntfs made and damaged ones.
#include "Filesystem/Ntfs/NTFSFilesystemCursoryDetect.h"
#include "Support/FuzzServices.h"
#include "Support/SparseBlockDevice.h"
#include "Support/SparseDiskImage.h"
#include "Support/SparseVolume.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Filesystem;
    Tovra::Fuzz::services();
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid())
        return 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces;
    const std::uint64_t perBlock = image.getBlockSize() / 512;
    for (const auto& [block, bytes] : image.blocks())
        for (std::uint64_t i = 0; i < perBlock; ++i)
            pieces[block * perBlock + i].assign(bytes.begin() + 512 * i, bytes.begin() + 512 * (i + 1));
    auto volume = std::make_shared<Tovra::Fuzz::SparseVolume>(
        std::make_shared<Tovra::Fuzz::SparseDevice>(pieces, image.getBlockCount(), image.getBlockSize()));

    (void)looksLikeNTFS(volume);
    std::u16string label;
    (void)getVolumeLabel(volume, label);
    FilesystemFormatType format = fsfUnknown;
    bool dirty = false;
    (void)getFilesystemFormat(volume, format, dirty);
    std::uint16_t version = 0;
    bool nt351 = false;
    (void)getVolumeVersion(volume, version, nt351);
    return 0;
}
