// The XFS driver's reader over a damaged or hostile partition (a sparse
// image, Support/SparseDiskImage.h): the superblock, each group's AGF and
// free-space tree, and the runs of used blocks the capture writes from
// them. The seeds hold the metadata blocks of small mkfs.xfs filesystems.
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Xfs/XfsImageCapture.h"
#include "tovra/src/core/drivers/Xfs/XfsImageIo.h"
#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"
#include "tovra/src/core/drivers/Xfs/XfsVolume.h"

#include "Support/QuietEngine.h"
#include "Support/SparseDiskImage.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

class SparseVolume : public Tovra::Xfs::XfsVolume {
public:
    explicit SparseVolume(const TovraFuzz::SparseDiskImage& image) : image_(image) {}
    std::uint32_t bytesPerBlock() const override { return image_.getBlockSize(); }
    std::uint64_t blockCount() const override { return image_.getBlockCount(); }
    void read(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes) override
    {
        if (first > blockCount() || count > blockCount() - first)
            throw std::out_of_range("past the partition");
        image_.read(first, count, bytes);
    }
    void write(std::uint64_t, std::uint32_t, const std::uint8_t*) override {}

private:
    const TovraFuzz::SparseDiskImage& image_;
};

// Counts what the capture would write.
class CountingWriter : public Tovra::Xfs::XfsImageWriter {
public:
    void sendRecord(std::uint8_t, std::uint8_t, const std::uint8_t*, std::uint16_t) override { ++records; }
    void write(const std::uint8_t*, std::size_t length) override { bytes += length; }
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid())
        return 0;
    SparseVolume volume(image);
    Tovra::Xfs::XfsMetadataReader reader(volume);
    Tovra::Xfs::XfsSuperBlock superBlock;
    if (!reader.ReadXfsSuperBlock(superBlock))
        return 0;
    (void)superBlock.usedKiB();
    // The runs copy every used block: a small filesystem is enough.
    if (superBlock.totalBlocks > (1u << 16))
        return 0;
    CountingWriter writer;
    Tovra::Xfs::XfsImageCapture capture(writer, {});
    try {
        capture.DumpDataSectorList(reader);
    } catch (const Tovra::GError&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
