// The SCSI error payload over sense data a device returns: its fields and
// its text. Byte 0 is the host adapter status, byte 1 the target status, the
// rest the sense data; the command block is fixed.
#include "Disk/ErrorClassifier/DiskErrorClassifier.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    if (size < 2) {
        return 0;
    }
    static const std::uint8_t cdb[10] = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 8, 0};
    auto error = std::make_shared<Tovra::Disk::ErrorScsi>(data[0], data[1], data + 2, size - 2, cdb, sizeof cdb);
    std::ostringstream out;
    error->write(out);
    (void)error->getSenseKey();
    (void)error->getAdditionalSenseCode();
    (void)error->getAdditionalSenseCodeQualifier();
    Tovra::Disk::DiskErrorClassifier classifier;
    (void)classifier.classify(error);
    return 0;
}
