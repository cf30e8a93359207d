#include "Filesystem/Fat/FatDirectoryEntryStreamTraverser.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatLongNameRecordView.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryEntryStreamTraverser";

} // namespace

bool FatDirectoryEntryStreamTraverser::traverse(const StreamHandle& stream, std::uint64_t firstIndex,
                                                bool stopAfterFirst)
{
    Core::TraceScope scope(kClass, "traverse");
    std::uint32_t runLength = 0;
    std::uint32_t expected = 0;
    std::uint8_t runChecksum = 0;
    for (std::uint64_t index = firstIndex; index < stream->get()->getEntryCount(); ++index) {
        const std::uint8_t* record = stream->get()->getEntry(index);
        const FatDirectoryRecordView view(record);
        if (view.isFree()) {
            runLength = 0;
        } else if (view.isShortEntry()) {
            if (view.isFile() || view.isDirectory()) {
                if (runLength != 0 && (expected != 1 || runChecksum != view.checksum()))
                    runLength = 0;
                if (view.isFile())
                    fileFound(stream, index, runLength);
                else
                    directoryFound(stream, index, runLength);
            } else if (view.isVolumeLabel()) {
                volumeLabelFound(stream, index);
            }
            if (stopAfterFirst)
                return false;
            runLength = 0;
        } else if (view.isLongNameEntry()) {
            const FatLongNameRecordView name(record);
            if (runLength != 0 && name.getSequenceNumber() + 1u == expected && name.getChecksum() == runChecksum) {
                ++runLength;
                expected = name.getSequenceNumber();
            } else if (name.isLast()) {
                runLength = 1;
                expected = name.getSequenceNumber();
                runChecksum = name.getChecksum();
            } else {
                runLength = 0;
            }
        } else {
            runLength = 0;
        }
    }
    return true;
}

std::u16string FatDirectoryEntryStreamTraverser::getLongName(const StreamHandle& stream, std::uint64_t shortIndex,
                                                             std::uint32_t count)
{
    Core::TraceScope scope(kClass, "getLongName");
    std::u16string name;
    for (std::uint32_t k = 1; k <= count && k <= shortIndex; ++k) {
        const FatLongNameRecordView record(stream->get()->getEntry(shortIndex - k));
        char16_t units[FatLongNameRecordView::kUnitsPerRecord];
        record.getUnicodeChars(units);
        name.append(units, record.getNameLength());
    }
    return name;
}

} // namespace Tovra::Filesystem
