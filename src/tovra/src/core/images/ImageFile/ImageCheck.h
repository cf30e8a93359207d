// Checks of an image: that a name denotes an image or the expected span of
// one, and the integrity check that reads a whole image as a restore would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
struct RecordHead;
class TovImage_11;
class deviceCommand;

struct ImageCheckResult {
    bool passed = false;
    // The message of the first fault; empty when passed.
    std::string message;
    int errorId = 0;
};

// Reading check of one file: an image header of type 1 passes; a span
// header passes when its span value is expectedSpanValue (0: any image
// header only).
ImageCheckResult CheckDumpFile(deviceCommand& device, const std::string& name, std::uint32_t expectedSpanValue);

// Whether the operation may go on with the image (its transfer option tells
// reading from creating). Reading: the name is the image or the span the
// image expects. Creating: the file is not on the disk or partition being
// captured (source: the point given), may be overwritten, and the volume has
// room, offering compression and spanning when it has not. A refusal is
// raised with raise, shown with report only, else dropped; the answer is
// then false.
bool CheckDumpFile(TovImage_11& image, bool raise, bool report, std::uint64_t minimumSpace, ClonePoint* source);

// Creating: false, refused as CheckDumpFile refuses, when the device puts
// the image on the source's disk ("Image file is on drive being imaged" for
// a disk image) or on a selected partition of it.
bool CheckDumpLocation(TovImage_11& image, bool raise, bool report, ClonePoint& source);

// Every selected partition of the point that starts where the volume
// holding the image starts: "Image file is on partition being imaged".
bool CheckDumpPartitions(bool raise, bool report, ClonePoint& point, std::int64_t imageVolumeStart);

// How the file check asks; tests put their own in place. With nobody to
// answer (batch), ask gives the default, or Yes in sure mode, and the
// requester its first button.
struct DumpFileQuestions {
    bool (*ask)(std::uint32_t questionId, bool defaultAnswer);
    // The index of the button chosen, from 0.
    int (*requester)(std::uint32_t textId, std::uint32_t buttonsId, std::uint32_t titleId);
    void (*show)(const std::string& text);
};
DumpFileQuestions& dumpFileQuestions();
DumpFileQuestions defaultDumpFileQuestions();
// Compression is offered once per run.
bool& compressionOfferedInRun();

// Reads every partition from the position after the boot tracks as the
// copy drivers would, writing nothing; raises on a fault.
using PartitionWalk = std::function<void(TovImage_11& image)>;

// Opens the image and walks it: header, password, drive data, boot tracks
// with their CRCs, every partition header and record with its CRC (or what
// walk reads of the partitions), the drive-data copy, the index records,
// the span table and the end record. The image's files are read ahead of
// the walk in large blocks: Direct past the system's cache (an image at
// rest), Cached through it (one just written, whose bytes it holds).
enum class CheckReads { Cached, Direct };
ImageCheckResult CheckFileIntegrity(TovImage_11& image, const PartitionWalk& walk = {},
                                    CheckReads reads = CheckReads::Cached);

// The integrity walk's answer to a record it cannot accept (code 170: a
// boot track head of another type or length, 360: a partition header
// without the magic, 361: a partition header of another type, 362: a
// compressed part longer than the transfer size, 363: a part that
// decompresses to another length): shows the code with the last record
// head read and the position, and raises "Image file corrupt: [code]",
// which ends the walk. Nothing for a point that is not an image.
void ReportBadImageRecord(ClonePoint& point, unsigned code, const RecordHead& last, std::uint64_t position);

// The walk's test of a partition header read at position where type was
// wanted: without the magic, "Bad magic 1" (first byte) or "Bad magic 2"
// and "Bad Image Header: Expecting type:<type>", reported as 360; of a type
// no reader after it takes (a FAT reader leaves type 2 to the raw copy),
// "Unexpected Header Type Found :<found>" and the raw copy's "Bad Image
// Header: Expecting type:2", reported as 361.
void checkWalkPartitionHeader(ClonePoint& point, const std::uint8_t* header, int type, const RecordHead& last,
                              std::uint64_t position);

// Before a restore or copy from the open image writes, on an image file:
// what the integrity check reads of the frame (end record, drive-data copy,
// index records) and of the boot tracks, and the header of each partition
// given (indexes into the image's drive record) that has an image position,
// which must lie in the partitions' data (a smart image's own header is left
// to its driver). Raises the check's message; the
// image is left at its position and with its settings.
void checkImageBeforeRestore(TovImage_11& image, const std::vector<std::size_t>& partitions);

} // namespace Tovra
