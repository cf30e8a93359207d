// The image reader over a damaged or hostile image held in memory: the image
// header's checks, the drive-data record behind it, the end record with the
// span table and the index records, and partition headers behind CRC and index record heads. The
// seeds are small images laid out as a capture writes them.
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"
#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    using namespace Tovra;
    if (size < kDumpHeaderSize)
        return 0;
    if (dumpHeaderSane(data)) {
        const DumpHeaderFields fields = decodeDumpHeader(data);
        (void)firstUnknownFormatByte(data);
        const std::uint64_t driveSize = driveDataSizeOf(data);
        if (driveSize <= kMaxDriveDataSize && size - kDumpHeaderSize >= driveSize) {
            std::vector<std::uint8_t> buffer(data + kDumpHeaderSize, data + kDumpHeaderSize + driveSize);
            ImageDriveRecord record;
            record.reset();
            (void)readDriveData(record, buffer.data(), buffer.size(), fields.driveSize != 0, data[0x2F] != 0, 0,
                                wideSpanPositions(data));
        }
    }
    MemoryImageSource source(data, size);
    try {
        ImageTail tail = findImageTail(source);
        // The index records up to the span table.
        const std::uint64_t indexEnd = tail.hasSpanTable ? tail.spanTable : tail.endRecord;
        for (std::uint64_t at = tail.index; at < indexEnd;) {
            std::uint8_t head[kRecordHeadLength];
            if (!source.readAt(at, head, sizeof head))
                break;
            const RecordHead h = decodeRecordHead(head);
            if (h.type != kIndexRecordType || !(isValidRecordHead(h) || isNtfsIndexHead(h)))
                break;
            at += kRecordHeadLength + h.length;
        }
    } catch (const GError&) {
    }
    try {
        std::uint8_t header[kDumpHeaderSize];
        std::uint64_t at = kDumpHeaderSize + driveDataSizeOf(data);
        for (int i = 0; i < 4 && at < size; ++i) {
            at = readPartitionHeader(source, at, header);
            // As a restore checks it before writing.
            if (header[2] >= kHeaderRawPartition && header[2] <= kHeaderExtPartition)
                (void)verifyDumpHeader(header, header[2]);
        }
    } catch (const GError&) {
    }
    return 0;
}
