// The NTFS partition stream of an image, read as the image check reads it:
// the volume header and information, then every MFT record with its
// attribute and run parts, with no destination to write to; then the
// "NTFS details" section over the volume laid out from it. The first byte
// picks the level the stream's units are decompressed at.
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

using namespace Tovra;
using namespace Tovra::Ntfs;

namespace {

class BytesInput : public NtfsUnitTransport {
public:
    BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void writeUnit(const std::uint8_t*, std::size_t) override {}
    void readUnit(std::uint8_t* bytes, std::size_t length) override
    {
        if (length > size_ - at_)
            Tovra::raiseImageCorruptError(1, "End of the partition stream");
        std::memcpy(bytes, data_ + at_, length);
        at_ += length;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    if (size < 1)
        return 0;
    const int level = data[0] % 4 == 3 ? 3 : data[0] % 4 == 2 ? 2 : 0;
    BytesInput input(data + 1, size - 1);
    DcNtfs driver(nullptr, nullptr, nullptr);
    driver.values.xfrbuflen = kNtfsBuffSize;
    NtfsPacketStream stream(driver, nullptr, &input);
    stream.setLevel(level);
    driver.stream = &stream;
    std::unique_ptr<NtfsVolumeInfo> src;
    // The scratch destination of the image check lives in the driver's table.
    NtfsVolumeInfo* dst = driver.createVolume(0);
    try {
        src = driver.openImageVolume();
        driver.values.compressStream = level != 0 ? 1 : 0;
        if (InitNewNTFSVolume(driver, nullptr, nullptr, dst, src.get())) {
            dst->tovraDrv = nullptr;
            loadVol(driver, src.get(), 0, dst);
        }
    } catch (const Tovra::GError&) {
        // A damaged stream ends in the engine's own errors.
    }
    std::ostringstream details;
    writeNtfsDetails(driver, details);
    driver.removeVolume(0);
    if (src)
        cleanupNTFSVolume(driver, src.get());
    driver.stream = nullptr;
    return 0;
}
