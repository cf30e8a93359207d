// The drive-data record reader over a damaged or hostile buffer, in both of
// its forms. Byte 0 of the input chooses the form (bit 0: property set),
// the scrambling (bit 1) and wide positions (bit 2); byte 1 is the
// scrambler's count; the rest is the record buffer. The seeds are records
// the writer made, and fixed-form records built from the format's table.
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra;
    if (size < 2)
        return 0;
    const bool propertySetForm = (data[0] & 1) != 0;
    const bool scrambled = (data[0] & 2) != 0;
    const bool wide = (data[0] & 4) != 0;
    std::vector<std::uint8_t> buffer(data + 2, data + size);
    ImageDriveRecord record;
    record.reset();
    if (readDriveData(record, buffer.data(), buffer.size(), propertySetForm, scrambled, data[1], wide)) {
        // What was read can be written again.
        fixSystemIds(record);
        (void)driveDataSerialisedSize(record);
        (void)record.hasPartitionFlag4();
    }
    return 0;
}
