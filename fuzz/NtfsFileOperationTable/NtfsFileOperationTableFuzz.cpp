// The file-operation table reader over a damaged or hostile image: the
// first byte picks the compression level (0, LZW3 or zlib), the rest is the
// image with the table's interleaved stream at position 0. Every added
// file's content is then read back, at most 64 KiB of each stream.
#include "TovraImageFile/ImageFileNTFSPartition/Streams/BinaryAdapterStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/InterleavedStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsNewFileStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"
#include "Utilities/Properties/BinaryStream.h"
#include "tovra/src/core/base/GError.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsDeserialiser.h"
#include "Support/QuietEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Tovra;

// The source point gives the deserialiser its compression level and codec.
ClonePoint& sourcePoint()
{
    // The one instance serves every input, so the level set for the previous input stays in it
    // until LLVMFuzzerTestOneInput sets a new one, which it does before it builds the reader.
    static ClonePoint point;
    return point;
}

// Walks the additions tree depth first and reads each stream of each addition record through the
// reader that loaded the table. A table without an additions root is left at once, since the
// iterator below needs the root's address.
void readContents(NtfsFileOperationTable& table, AbstractStream& raw, NtfsDeserialiser& reader)
{
    if (!table.hasFileAdditionsRoot())
        return;
    std::vector<std::uint8_t> buffer(4096);
    PlvTreeNodeDepthFirstIterator it(&table.getFileAdditionsRoot());
    while (PlvTreeNode* node = it.current()) {
        // The iterator moves on before the node is examined, so the continue for a node of another
        // type cannot meet the same node again.
        it.next();
        auto* record = dynamic_cast<NtfsFileAdditionRecord*>(node);
        if (record == nullptr)
            continue;
        for (const DataStreamEntry& entry : record->getDataStreams()) {
            NtfsNewFileStream content(reader);
            if (!content.open(entry, raw, 1024))
                continue;
            // A length of 10000 is read as 4096, 4096 and 1808 bytes; a zero or negative length
            // reads nothing.
            std::int64_t left = std::min<std::int64_t>(content.flength(), 65536);
            try {
                while (left > 0) {
                    const std::int64_t piece = std::min<std::int64_t>(left, 4096);
                    // A short read ends this stream only; the next entry of the record is still
                    // tried.
                    if (content.fread(buffer.data(), piece) != piece)
                        break;
                    left -= piece;
                }
            } catch (const GError&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    if (size == 0)
        return 0;
    // The remainder is an index into this table, not the level itself: a first byte of 7 gives
    // index 1 and so level 2.
    static const int kLevels[] = {0, 2, 3};
    ClonePoint& source = sourcePoint();
    source.set(Utilities::Keys::kFlagExplode, kLevels[data[0] % 3]);
    Utilities::BinaryStreamMemory image(static_cast<const void*>(data + 1), size - 1);
    BinaryAdapterStream raw(image);
    std::uint32_t crc = 0;
    NtfsDeserialiser reader(&crc, &source, nullptr);
    NtfsFileOperationTable table;
    // Stays nonzero unless load returns 0, so a table left half filled by an error is not walked.
    int code = -1;
    {
        // The interleaved view lives only for the load; readContents afterwards reads file data
        // through raw itself.
        InterleavedStream stream(raw, 0);
        try {
            code = table.load(stream, reader);
        } catch (const GError&) {
            code = -1;
        }
    }
    if (code == 0) {
        (void)table.countFileAdditions();
        // The removal is called on a copy, while readContents below is given the table that was
        // loaded.
        NtfsFileOperationTable copy(table);
        copy.removeDeletedFileAdditions();
        readContents(table, raw, reader);
    }
    return 0;
}
