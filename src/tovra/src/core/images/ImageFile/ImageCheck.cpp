#include "tovra/src/core/images/ImageFile/ImageCheck.h"

#include "tovra/src/core/images/ImageFile/ClonePointHeader.h"
#include "tovra/src/core/images/ImageFile/DisplayPath.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Utilities/Settings/SettingKeys.h"

#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <strings.h>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kClassName = "TovImage11Checker";

ImageCheckResult failed(int id, const std::string& text)
{
    return {false, text, id};
}

// The message's text; a text that takes a name takes the name and the
// device's error text.
ImageCheckResult failedWith(std::uint32_t messageId, const char* name = nullptr, const char* detail = "")
{
    std::string text = getMessageText(messageId);
    if (name != nullptr) {
        char buffer[kFormatBufferSize];
        std::snprintf(buffer, sizeof buffer, text.c_str(), name, detail);
        text = buffer;
    }
    return failed(static_cast<int>(messageId), text);
}

// The image stream read by position, for the tail.
class SpanImageSource : public ImageSource {
public:
    SpanImageSource(SpanImage& image, std::uint64_t length) : image_(image), length_(length) {}
    std::uint64_t getLength() override { return length_; }
    bool readAt(std::uint64_t position, void* buffer, std::size_t count) override
    {
        if (position > length_ || count > length_ - position)
            return false;
        image_.setTovPos(position);
        return image_.tovRead(buffer, count) == count;
    }

private:
    SpanImage& image_;
    std::uint64_t length_;
};

// The name a reading check opens, in display form.
void showCheckedName(deviceCommand& device, const std::string& name)
{
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, getMessageText(MSG_DISPLAY_STRING).c_str(),
                  displayPathOnDevice(&device, displayImageName(name)).c_str());
    dumpFileQuestions().show(text);
}

} // namespace

ImageCheckResult CheckDumpFile(deviceCommand& device, const std::string& name, std::uint32_t expectedSpanValue)
{
    Core::TraceScope scope(kClassName, "CheckDumpFile");
    useImageLayoutMessages();
    showCheckedName(device, name);
    if (!deviceCommand::Open(&device, name, kOpenRead, false)) {
        const std::string text = lastErrorText(device);
        if (expectedSpanValue != 0)
            return failedWith(ERROR_CANNOT_OPEN_SPANNED_FILE, displayImageName(name).c_str(), text.c_str());
        useImageFileMessages();
        if (strncasecmp(name.c_str(), "http", 4) == 0)
            return failedWith(ERROR_INVALID_URL_TO_OPEN, text.c_str());
        return failedWith(ERROR_CANNOT_OPEN_DUMP_FILE, displayImageName(name).c_str(), text.c_str());
    }
    std::uint8_t header[kDumpHeaderSize];
    const std::int32_t n = device.Read(header, kDumpHeaderSize);
    device.Close();
    if (n != static_cast<std::int32_t>(kDumpHeaderSize))
        return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
    if (expectedSpanValue == 0) {
        if (header[2] == kHeaderImage && dumpHeaderSane(header))
            return {true, {}, 0};
        return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
    }
    SpanHeaderFields span;
    if (!decodeSpanHeader(header, true, span))
        return failedWith(ERROR_NOT_VALID_SPAN_FILE);
    if (span.timeStamp == expectedSpanValue)
        return {true, {}, 0};
    const std::uint32_t distance =
        span.timeStamp > expectedSpanValue ? span.timeStamp - expectedSpanValue : expectedSpanValue - span.timeStamp;
    return failedWith(distance > 1000 ? ERROR_FILE_NOT_IN_THIS_SPAN_SET : ERROR_INVALID_ORDER_OF_SPAN_FILE);
}

namespace {

bool askDefault(std::uint32_t questionId, bool defaultAnswer)
{
    return getQuestionCallback().askYesNoMsg(questionId, defaultAnswer, engineRunFlags().sureMode ? 1 : 0);
}

int requesterDefault(std::uint32_t textId, std::uint32_t buttonsId, std::uint32_t titleId)
{
    return getQuestionCallback().requesterMsg(textId, 0, buttonsId, titleId);
}

void showDefault(const std::string& text)
{
    showStatusOrConsole(text.c_str());
}

// How a refusal of the file check is given.
struct Refusal {
    bool raise;
    bool report;

    template <class... Args>
    bool operator()(std::uint32_t messageId, Args... args) const
    {
        return as(GError::Usage, messageId, args...);
    }

    template <class... Args>
    bool as(int type, std::uint32_t messageId, Args... args) const
    {
        if (raise || report)
            RaiseOrShowError(raise, type, static_cast<int>(messageId), args...);
        return false;
    }
};

std::string formatted(std::uint32_t messageId, long a, long b)
{
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, getMessageText(messageId).c_str(), a, b);
    return text;
}

// An image on the peer: the peer's side decides about spanning.
bool onPeer(TovImage_11& image)
{
    const int type = image.device().getDeviceType();
    return type == kDeviceRemoteMaster || type == kDeviceRemoteSlave;
}

// NTFS partitions captured onto removable media: the spanning questions
// warn of the media swaps a spanned image then costs.
bool ntfsToRemovable(TovImage_11& image, ClonePoint* source)
{
    if (source == nullptr)
        return false;
    auto info = std::make_unique<DriveInfo>();
    if (!image.device().GetDriveInfo(image.getName(), *info) || !isRemovableDriveType(info->type))
        return false;
    const bool whole = image.getTransferOption() == OPTION_DISK_TO_FILE;
    const std::vector<ImagePartitionRecord>& partitions = source->getDriveRecord().partitions;
    return std::any_of(partitions.begin(), partitions.end(), [&](const ImagePartitionRecord& p) {
        return p.systemId == 7 && (whole || (p.flagInp & 0x3) != 0);
    });
}

// Spanning, then going on anyway, for an estimate beyond the free space.
bool offerSpanning(TovImage_11& image, const Refusal& refuse, std::uint64_t estimate, std::uint64_t free,
                   ClonePoint* source)
{
    DumpFileQuestions& ask = dumpFileQuestions();
    ask.show(
        formatted(MSG_ESTIMATED_DUMPFILE_SIZE, static_cast<long>(estimate / 2048), static_cast<long>(free / 1048576)));
    if (!image.get(Utilities::Keys::kFlagSpanning) && !onPeer(image))
        image.set(Utilities::Keys::kFlagSpanning,
                  ask.ask(ntfsToRemovable(image, source) ? QUESTION_NOT_ENOUGH_SPACE_SPANNING_NTFS
                                                         : QUESTION_NOT_ENOUGH_SPACE_SPANNING,
                          false));
    if (!image.get(Utilities::Keys::kFlagSpanning) && !ask.ask(QUESTION_NOT_ENOUGH_SPACE_PROCEED, false))
        return refuse(ERROR_INSUFFICIENT_SPACE_FOR_IMAGE);
    return true;
}

bool openTape(deviceCommand& device, const std::string& name, const Refusal& refuse)
{
    if (!deviceCommand::Open(&device, name, kOpenRead, false))
        return refuse(ERROR_FAILED_TO_OPEN_TAPE);
    device.Close();
    return true;
}

bool checkForCreating(TovImage_11& image, const Refusal& refuse, std::uint64_t minimumSpace, ClonePoint* source)
{
    deviceCommand& device = image.device();
    const std::string name = image.getName();
    DumpFileQuestions& ask = dumpFileQuestions();
    if (strncasecmp(name.c_str(), "@CD", 3) == 0) {
        image.set(Utilities::Keys::kFlagSpanning, true);
        return true;
    }
    if (strncasecmp(name.c_str(), "@PIPE", 5) == 0) {
        image.set(Utilities::Keys::kFlagSpanning, false);
        return true;
    }
    // The session is joined: it is read from while the image is sent.
    if (isMulticastSessionName(name)) {
        if (!deviceCommand::Open(&device, name, kOpenRead, false))
            return refuse.as(GError::System, ERROR_FAILED_TO_OPEN_TOVRACAST_SESSION);
        device.Close();
        return true;
    }
    // Only opened here: the test write comes with the open to create, once
    // the user has confirmed.
    if (strncasecmp(name.c_str(), "@MT", 3) == 0)
        return openTape(device, name, refuse);

    if (source != nullptr && !CheckDumpLocation(image, refuse.raise, refuse.report, *source))
        return false;
    // Drive C: holds the virtual boot partition's files while it is in use.
    if (virtualPartitionRecord().found != 0 && device.GetLocalDriveLetterIndex(name) == 2 &&
        !ask.ask(QUESTION_PROCEED_DUMPFILE_INVP, false))
        return false;

    std::uint64_t existing = 0;
    if (std::int64_t length = 0; deviceCommand::Exists(&device, name, &length)) {
        existing = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
        image.setExistingFileLength(existing);
        if (!spanSearchInProgress()) {
            if (!ask.ask(QUESTION_OVERWRITE_DUMP_FILE, false))
                return refuse(ERROR_DUMP_FILE_ALREADY_EXISTS);
            image.setOverwriteApproved(true);
        }
    }

    const std::int64_t space = GetDiskSpace(device, name);
    const bool unlimited = space == std::numeric_limits<std::int64_t>::max();
    const std::uint64_t free =
        static_cast<std::uint64_t>(std::max<std::int64_t>(space, 0)) + (unlimited ? 0 : existing);
    if (!unlimited && free < std::max<std::uint64_t>(34000, minimumSpace) && !layoutOptions().overrideChecks)
        return refuse(ERROR_NOT_ENOUGH_ROOM_FOR_DUMP_HEADERS);
    if (unlimited)
        return true;

    const std::uint64_t used = source != nullptr ? estimatedUsed(*source) : 0;
    const std::uint64_t written = image.getTovPos() / 512;
    auto estimateCompressed = [&] {
        const std::uint64_t third = used * 2 / 3;
        return third > written ? third - written : 0;
    };
    if (image.get(Utilities::Keys::kFlagImplode) != 0) {
        const std::uint64_t estimate = estimateCompressed();
        if (estimate < free / 512)
            return true;
        return offerSpanning(image, refuse, estimate, free, source);
    }
    const std::uint64_t needed = used > written ? used - written : 0;
    if (free / 512 < needed && !compressionOfferedInRun()) {
        compressionOfferedInRun() = true;
        const int answer =
            ask.requester(REQ_COMPRESS_IMAGE_TXT_COMPRESS, BUTTONS_NO_FAST_HIGH, REQ_COMPRESS_IMAGE_TITLE);
        if (answer == 1 || answer == 2) {
            image.set(Utilities::Keys::kFlagImplode, answer == 1 ? 2 : 3);
            const std::uint64_t estimate = estimateCompressed();
            if (estimate < free / 512)
                return true;
            return offerSpanning(image, refuse, estimate, free, source);
        }
    }
    if (free / 512 >= needed || image.get(Utilities::Keys::kFlagSpanning))
        return true;
    if (!onPeer(image))
        image.set(
            Utilities::Keys::kFlagSpanning,
            ask.ask(ntfsToRemovable(image, source) ? QUESTION_ENABLE_SPANNING_NTFS : QUESTION_ENABLE_SPANNING, false));
    if (image.get(Utilities::Keys::kFlagSpanning))
        return true;
    return refuse(ERROR_NOT_ENOUGH_SPACE, static_cast<long>(free / 1048576), static_cast<long>((needed + 1) / 2048));
}

// The name is the image, or the span file the image expects next.
bool checkForReading(TovImage_11& image, const Refusal& refuse)
{
    const std::string name = image.getName();
    deviceCommand& device = image.device();
    if (strncasecmp(name.c_str(), "@MT", 3) == 0)
        return openTape(device, name, refuse);
    if (!deviceCommand::Open(&device, name, kOpenRead, false)) {
        showCheckedName(device, name);
        if (isMulticastSessionName(name))
            return refuse(ERROR_UNABLE_TO_ESTABLISH_CONTACT, name.substr(3).c_str());
        const std::string text = lastErrorText(device);
        if (strncasecmp(name.c_str(), "http", 4) == 0)
            return refuse(ERROR_INVALID_URL_TO_OPEN, text.c_str());
        return refuse(ERROR_CANNOT_OPEN_DUMP_FILE, displayImageName(name).c_str(), text.c_str());
    }
    device.Close();
    const ImageCheckResult result = CheckDumpFile(device, name, image.getSpanStart() != 0 ? image.getSpanValue() : 0);
    if (result.passed)
        return true;
    return refuse(static_cast<std::uint32_t>(result.errorId));
}

} // namespace

DumpFileQuestions defaultDumpFileQuestions()
{
    return {askDefault, requesterDefault, showDefault};
}

DumpFileQuestions& dumpFileQuestions()
{
    static DumpFileQuestions questions = defaultDumpFileQuestions();
    return questions;
}

bool& compressionOfferedInRun()
{
    static bool offered = false;
    return offered;
}

bool CheckDumpLocation(TovImage_11& image, bool raise, bool report, ClonePoint& source)
{
    std::int64_t start = -1;
    const int drive = image.device().GetDriveAndStart(image.getName(), start);
    if (drive < 0 || drive != source.getDriveRecord().drive)
        return true;
    if (image.getTransferOption() == OPTION_DISK_TO_FILE)
        return Refusal{raise, report}(ERROR_DUMP_FILE_ON_DRIVE_BEING_DUMPED);
    return !CheckDumpPartitions(raise, report, source, start);
}

bool CheckDumpPartitions(bool raise, bool report, ClonePoint& point, std::int64_t imageVolumeStart)
{
    if (imageVolumeStart == -1)
        return false;
    for (const ImagePartitionRecord& partition : point.getDriveRecord().partitions)
        if ((partition.flagInp & 0x3) != 0 && partition.firstSector == imageVolumeStart) {
            Refusal{raise, report}(ERROR_CANNOT_DUMP_PARTITION_TO_ITSELF);
            return true;
        }
    return false;
}

bool CheckDumpFile(TovImage_11& image, bool raise, bool report, std::uint64_t minimumSpace, ClonePoint* source)
{
    Core::TraceScope scope(kClassName, "CheckDumpFile");
    useImageFileMessages();
    useImageLayoutMessages();
    const std::string name = image.getName();
    image.setOverwriteApproved(false);
    const Refusal refuse{raise, report};
    const TransferOption option = image.getTransferOption();
    // A batch run checks the name its command line gave.
    if (legacyRunFlags().batch && image.spanCount() == 0) {
        if (commandLineImageName(option) == nullptr)
            raiseUsageError(static_cast<int>(ERROR_CHECKDUMPFILE_UNKNOWN_TRANSFER_OPTION));
        image.SetExtension(true);
    }
    const bool creating = (option == OPTION_DISK_TO_FILE || option == OPTION_PART_TO_FILE) && !spanSearchInProgress();
    const bool answer =
        creating ? checkForCreating(image, refuse, minimumSpace, source) : checkForReading(image, refuse);
    image.setName(name);
    return answer;
}

namespace {

// The image's frame behind the partitions' data.
struct ImageFrame {
    std::uint64_t afterDriveData = 0;
    // The image position where the image ends.
    std::uint64_t end = 0;
    ImageTail tail;
};

// The span table's entries, newest file first, name the image's files in
// order of their starts down to the first file's 0, each inside the image,
// and the table ends where the end record starts; a table of an image never
// cut (as its drive-data copy, written last, says) holds none.
void checkSpanTable(const ImageTail& tail, std::uint64_t end, bool spanned)
{
    if (!tail.hasSpanTable)
        return;
    const std::vector<SpanTableEntry>& spans = tail.spans;
    std::uint64_t length = 0;
    for (const SpanTableEntry& e : spans)
        length += 9 + e.name.size();
    bool sound =
        tail.spanTable + kRecordHeadLength + length == tail.endRecord && (spanned ? spans.size() >= 2 : spans.empty());
    for (std::size_t i = 0; sound && i < spans.size(); ++i) {
        const std::uint64_t next = i + 1 < spans.size() ? spans[i + 1].startPosition : 0;
        sound = !spans[i].name.empty() && spans[i].startPosition < end &&
                (i + 1 == spans.size() ? spans[i].startPosition == 0 : spans[i].startPosition > next);
    }
    if (!sound)
        raiseImageCorruptError(kBadEndRecord, "Span table corrupted");
}

[[noreturn]] void raiseIndexCorrupted()
{
    raiseImageCorruptError(kBadRecordHead, "Index record corrupted");
}

// The entries of one inflated FAT or ext index record: whole entries, the
// last one of a partition its terminator, the others at positions inside
// the partitions' data (from the end of the drive data to its copy), in
// the order the capture wrote them.
class IndexEntries {
public:
    IndexEntries(std::uint64_t first, std::uint64_t end) : first_(first), end_(end) {}

    // The kind of index a partition's last record ends with.
    static std::optional<bool> isExt(const std::vector<std::uint8_t>& last)
    {
        auto endsWith = [&last](std::size_t size, auto matches) {
            return last.size() >= size && matches(last.data() + last.size() - size);
        };
        const bool ext = endsWith(kExtTerminator, [](const std::uint8_t* e) {
            return Core::loadLittleEndian32(e) == 0xFFFFFFFFu && Core::loadLittleEndian32(e + 4) == 0xFFFFu &&
                   Core::loadLittleEndian32(e + 16) == 0xFFFFFFFFu && Core::loadLittleEndian32(e + 20) == 0xFFFFFFFFu &&
                   Core::loadLittleEndian16(e + 24) == 0xFFFF && e[26] == 0;
        });
        const bool fat = endsWith(kFatTerminator, [](const std::uint8_t* e) {
            return Core::loadLittleEndian32(e) == 0xFFFFFFFFu && Core::loadLittleEndian32(e + 12) == 0xFFFFFFFFu &&
                   Core::loadLittleEndian16(e + 16) == 0xFFFF && e[18] == 0;
        });
        if (ext == fat)
            return std::nullopt;
        return ext;
    }

    void read(const std::vector<std::uint8_t>& bytes, bool ext, bool last)
    {
        const std::size_t fixed = ext ? 26 : 18;
        std::size_t at = 0;
        while (at < bytes.size()) {
            if (bytes.size() - at < fixed + 1)
                raiseIndexCorrupted();
            const std::uint8_t* e = bytes.data() + at;
            const std::size_t size = fixed + nameLength(e + fixed, bytes.size() - at - fixed, ext);
            const bool terminator = last && at + size == bytes.size();
            if (!terminator)
                position(Core::loadLittleEndian64(e + (ext ? 8 : 4)));
            at += size;
        }
    }

    // A position inside the partitions' data.
    bool inside(std::uint64_t p) const { return p >= first_ && p < end_; }

private:
    static constexpr std::size_t kFatTerminator = 19;
    static constexpr std::size_t kExtTerminator = 27;

    // The name's bytes with its end: NUL-terminated, or "?V" and UCS-2 up
    // to a two-byte zero.
    static std::size_t nameLength(const std::uint8_t* name, std::size_t room, bool ext)
    {
        if (!ext && room >= 2 && name[0] == '?' && name[1] == 'V') {
            for (std::size_t at = 2; at + 1 < room; at += 2)
                if (name[at] == 0 && name[at + 1] == 0)
                    return at + 2;
            raiseIndexCorrupted();
        }
        const void* nul = std::memchr(name, 0, room);
        if (nul == nullptr)
            raiseIndexCorrupted();
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - name) + 1;
    }

    void position(std::uint64_t p)
    {
        if (!inside(p) || p < last_)
            raiseIndexCorrupted();
        last_ = p;
    }

    std::uint64_t first_;
    std::uint64_t end_;
    std::uint64_t last_ = 0;
};

// The index records up to the span table (or the end record): sound heads,
// data that inflates, FAT and ext indexes of whole entries ending in their
// terminator, NTFS indexes of chunks that add up to the count they carry,
// every position inside the partitions' data.
void checkIndexRecords(ImageSource& source, const ImageTail& tail, std::uint64_t afterDriveData)
{
    const std::uint64_t indexEnd = tail.hasSpanTable ? tail.spanTable : tail.endRecord;
    tvCompressor inflater;
    inflater.allocateBuffers(3);
    std::vector<std::uint8_t> packed;
    auto inflated = [&](std::uint16_t length) {
        std::vector<std::uint8_t> out(2 * kIndexNodeSize);
        std::uint32_t n = static_cast<std::uint32_t>(out.size());
        if (inflater.inflateBlock(packed.data(), length, out.data(), n) != 0)
            raiseIndexCorrupted();
        out.resize(n);
        return out;
    };
    const IndexEntries entries(afterDriveData, tail.driveDataCopy);
    std::vector<std::vector<std::uint8_t>> group; // a FAT or ext index's records so far
    std::uint64_t ntfsTotal = 0;
    std::uint64_t ntfsSeen = 0;
    for (std::uint64_t at = tail.index; at < indexEnd;) {
        std::uint8_t head[kRecordHeadLength];
        if (!source.readAt(at, head, sizeof head))
            raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
        const RecordHead h = decodeRecordHead(head);
        const bool ntfs = h.subType == kIndexSubNtfs && isNtfsIndexHead(h);
        if (h.type != kIndexRecordType || !(isValidRecordHead(h) || ntfs) ||
            at + kRecordHeadLength + h.length > indexEnd)
            raiseIndexCorrupted();
        packed.resize(h.length);
        if (!source.readAt(at + kRecordHeadLength, packed.data(), packed.size()))
            raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
        at += kRecordHeadLength + h.length;
        const std::vector<std::uint8_t> data = inflated(h.length);
        if (ntfs) {
            // Chunks of a whole count, all full but the last.
            if (!group.empty() || (ntfsSeen != 0 && h.magic != ntfsTotal) || data.size() % 8 != 0 ||
                data.size() / 8 > kNtfsIndexChunk || data.empty())
                raiseIndexCorrupted();
            ntfsTotal = h.magic;
            ntfsSeen += data.size() / 8;
            if (ntfsSeen > ntfsTotal || (ntfsSeen < ntfsTotal && data.size() / 8 != kNtfsIndexChunk))
                raiseIndexCorrupted();
            for (std::size_t i = 0; i < data.size(); i += 8)
                if (const std::uint64_t p = Core::loadLittleEndian64(data.data() + i); p != 0 && !entries.inside(p))
                    raiseIndexCorrupted();
            if (ntfsSeen == ntfsTotal)
                ntfsSeen = ntfsTotal = 0;
            continue;
        }
        if (ntfsSeen != 0 || (h.subType != kIndexSubMore && h.subType != kIndexSubLast))
            raiseIndexCorrupted();
        group.push_back(data);
        if (h.subType == kIndexSubMore)
            continue;
        const std::optional<bool> ext = IndexEntries::isExt(group.back());
        if (!ext)
            raiseIndexCorrupted();
        IndexEntries partition(afterDriveData, tail.driveDataCopy);
        for (std::size_t i = 0; i < group.size(); ++i)
            partition.read(group[i], *ext, i + 1 == group.size());
        group.clear();
    }
    if (!group.empty() || ntfsSeen != 0)
        raiseIndexCorrupted();
}

// The end record, the drive-data copy and the index records of the open
// image, read from its end; raises the first fault.
ImageFrame readImageFrame(TovImage_11& image, std::uint64_t afterDriveData)
{
    useImageFileMessages();
    const ImageDriveRecord& record = image.getDriveRecord();
    SpanImage& stream = image.image();
    ImageFrame frame;
    frame.afterDriveData = afterDriveData;
    frame.end = static_cast<std::uint64_t>(std::max<std::int64_t>(record.endOfImagePosition, 0));
    // Written only forward (through a pipe), the image kept the drive
    // data of its start: it ends where its one file ends, and its
    // drive-data copy must say so.
    const bool unfinished = frame.end <= afterDriveData;
    // A disc set ends on its last disc.
    const bool discSet = image.device().getDeviceType() == kDeviceCdDvd;
    if (unfinished && discSet)
        frame.end = stream.endOfLastFile();
    else if (unfinished)
        frame.end = static_cast<std::uint64_t>(std::max<std::int64_t>(image.device().Filelength(), 0));
    if (frame.end < kDumpHeaderSize + kEndRecordSize)
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
    SpanImageSource source(stream, frame.end);
    frame.tail = findImageTail(source);
    const ImageTail& tail = frame.tail;
    if (tail.driveDataCopy < afterDriveData)
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));

    // The drive-data copy must read as a record too.
    std::vector<std::uint8_t> copy(image.getDriveSize());
    if (!source.readAt(tail.driveDataCopy, copy.data(), copy.size()))
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
    ImageDriveRecord second;
    decodeImageDriveData(second, copy, true, image.headerBuffer()[0x2F] != 0, image.getImageTimeStamp() & 0xFFFF, true);
    if (unfinished &&
        ((second.spanned && !discSet) || static_cast<std::uint64_t>(second.endOfImagePosition) != tail.driveDataCopy))
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
    checkSpanTable(tail, frame.end, second.spanned);
    checkIndexRecords(source, tail, afterDriveData);
    stream.setTovPos(afterDriveData);
    return frame;
}

// The boot tracks from the position after the drive data, their CRCs
// compared whatever "Tovra::checkCRC" says.
void checkBootTracks(TovImage_11& image)
{
    if (!image.get(Utilities::Keys::kFlagImageBoot))
        return;
    const ImageDriveRecord& record = image.getDriveRecord();
    const bool checkCrc = image.get(Utilities::Keys::kCheckCRC);
    image.set(Utilities::Keys::kCheckCRC, true);
    try {
        image.LoadBootTrack(record.bytesPerSector, record.sectorsPerTrack);
    } catch (...) {
        image.set(Utilities::Keys::kCheckCRC, checkCrc);
        throw;
    }
    image.set(Utilities::Keys::kCheckCRC, checkCrc);
}

ImageCheckResult checkImage(TovImage_11& image, const PartitionWalk& walk, CheckReads reads)
{
    Core::TraceScope scope(kClassName, "check");
    // The image's files opened for the check are read ahead of it.
    struct ReadsScope {
        deviceCommand* device;
        ~ReadsScope()
        {
            if (device != nullptr)
                device->SetupForCheckReads(false, false);
        }
    } readsScope{image.getDevice()};
    if (readsScope.device != nullptr)
        readsScope.device->SetupForCheckReads(true, reads == CheckReads::Direct);
    try {
        if (image.getImageFileToCheck(nullptr) != 1)
            return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
        ImageDriveRecord& record = image.getDriveRecord();
        SpanImage& stream = image.image();
        const ImageFrame frame = readImageFrame(image, stream.getPosition());
        const ImageTail& tail = frame.tail;
        {
            image.setIntegrityWalk(true);
            struct WalkEnd {
                TovImage_11& image;
                ~WalkEnd() { image.setIntegrityWalk(false); }
            } end{image};
            checkBootTracks(image);
            if (walk)
                walk(image);
        }
        // Partition headers and records up to the drive-data copy; every
        // CRC record is compared with the data before it.
        RecordHead head;
        std::vector<std::uint8_t> data;
        // Where the drive record puts a partition's data, its header stands.
        std::vector<std::uint64_t> headers;
        for (const ImagePartitionRecord& p : record.partitions)
            if (p.startPosition > 1 && (p.gflags & CF_SMART_IMAGE) != CF_SMART_IMAGE)
                headers.push_back(static_cast<std::uint64_t>(p.startPosition));
        while (!walk && stream.getPosition() < tail.driveDataCopy) {
            const std::uint64_t at = stream.getPosition();
            if (std::find(headers.begin(), headers.end(), at) != headers.end()) {
                std::uint8_t magic[2];
                if (stream.tovRead(magic, sizeof magic) != sizeof magic)
                    return failedWith(ERROR_UNEXPECTED_END_OF_FILE);
                if (Core::loadLittleEndian16(magic) != HEADER_MAGIC)
                    ReportBadImageRecord(image, 360, head, at);
                stream.setTovPos(at);
            }
            if (!image.readDataRecord(head, data)) {
                std::uint8_t header[kDumpHeaderSize];
                if (stream.tovRead(header, sizeof header) != sizeof header)
                    return failedWith(ERROR_UNEXPECTED_END_OF_FILE);
                if (header[2] < kHeaderRawPartition || header[2] > kHeaderExtPartition)
                    ReportBadImageRecord(image, 361, head, at);
                CheckDumpHeader(image, header, header[2]);
                continue;
            }
            if (head.type == kCrcRecordType || head.type == kIndexRecordType)
                continue;
            std::uint32_t crc = 0;
            if (image.readCrcAfter(crc) && crc != 0 &&
                crc32Update(0, data.data(), static_cast<std::int32_t>(data.size())) != crc)
                return failed(kBadRecordHead, "CRC error in image record");
        }
        // NTFS file-operation tables and their files' contents lie between
        // the partitions' data and the drive-data copy; the NTFS check has
        // read them, and may stop inside them.
        const bool fileOperations =
            std::any_of(record.partitions.begin(), record.partitions.end(),
                        [](const ImagePartitionRecord& p) { return p.fileOperationOffset != 0; });
        if (fileOperations ? stream.getPosition() > tail.driveDataCopy : stream.getPosition() != tail.driveDataCopy)
            return failed(kBadRecordHead, "Record runs into the drive-data copy");
        checkDecompressionErrors();
        image.DumpClose();
        return {true, {}, 0};
    } catch (const GError& e) {
        image.DumpClose();
        return failed(e.getId(), e.getText());
    } catch (const ExtLib::XFileError&) {
        // The medium failed, not the image: its own error is shown.
        image.DumpClose();
        throw;
    } catch (const Core::XRuntime&) {
        image.DumpClose();
        return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
    }
}

// The header of a partition's data at position, as the integrity check's
// walk takes it.
void checkPartitionHeaderAt(ImageSource& source, std::uint64_t position)
{
    std::uint8_t header[kDumpHeaderSize];
    readPartitionHeader(source, position, header);
    if (header[2] >= kHeaderRawPartition && header[2] <= kHeaderExtPartition) {
        verifyDumpHeader(header, header[2]);
        return;
    }
    if (!dumpHeaderSane(header))
        raiseImageCorruptError(kHeaderCorrupted, "Header of Tovra image file is corrupted");
    raiseImageCorruptError(kHeaderCorrupted, "Bad Image Header");
}

} // namespace

void checkImageBeforeRestore(TovImage_11& image, const std::vector<std::size_t>& partitions)
{
    Core::TraceScope scope(kClassName, "checkImageBeforeRestore");
    if (image.device().getDeviceType() != kDeviceImageFile || image.getOpenMode() != kOpenRead)
        return;
    SpanImage& stream = image.image();
    const std::uint64_t at = stream.getPosition();
    const bool imageBoot = image.get(Utilities::Keys::kFlagImageBoot);
    const auto flagMbr = image.get(Utilities::Keys::kFlagMBR);
    auto restore = [&] {
        image.set(Utilities::Keys::kFlagImageBoot, imageBoot);
        image.set(Utilities::Keys::kFlagMBR, flagMbr);
        stream.setTovPos(at);
    };
    try {
        const ImageFrame frame = readImageFrame(image, kDumpHeaderSize + std::uint64_t{image.getDriveSize()});
        checkBootTracks(image);
        // The partitions' data lies between the boot tracks and the
        // drive-data copy.
        const std::uint64_t first = stream.getPosition();
        const std::uint64_t last = frame.tail.driveDataCopy;
        SpanImageSource source(stream, frame.end);
        const ImageDriveRecord& record = image.getDriveRecord();
        for (std::size_t index : partitions) {
            if (index >= record.partitions.size())
                continue;
            const ImagePartitionRecord& partition = record.partitions[index];
            // 0: read on from the partition before; 1: not in the image.
            if (partition.startPosition == 0 || partition.startPosition == 1)
                continue;
            const auto start = static_cast<std::uint64_t>(partition.startPosition);
            const bool inside = partition.startPosition > 0 && start >= first && start < last &&
                                last - start >= kDumpHeaderSize &&
                                (partition.endPosition <= 0 ||
                                 (static_cast<std::uint64_t>(partition.endPosition) >= start + kDumpHeaderSize &&
                                  static_cast<std::uint64_t>(partition.endPosition) <= last));
            if (!inside)
                raiseImageCorruptError(kBadRecordHead, "Partition %u lies outside the image's data",
                                       static_cast<unsigned>(index + 1));
            // A smart image's data opens with its driver's own header.
            if ((partition.gflags & CF_SMART_IMAGE) != CF_SMART_IMAGE)
                checkPartitionHeaderAt(source, start);
        }
    } catch (...) {
        // The first failure is the run's: a stream it closed cannot be put
        // back either.
        try {
            restore();
        } catch (...) {
        }
        throw;
    }
    restore();
}

void ReportBadImageRecord(ClonePoint& point, unsigned code, const RecordHead& last, std::uint64_t position)
{
    if (dynamic_cast<TovImage_11*>(&point) == nullptr)
        return;
    ShowErrorMessage(static_cast<int>(MSG_BAD_IMAGE_FILE), code, static_cast<unsigned>(last.length),
                     static_cast<unsigned>(last.type), static_cast<long long>(position));
    raiseImageCorruptError(static_cast<int>(ERROR_IMAGE_FILE_CORRUPT), "Image file corrupt: [%u]", code);
}

void checkWalkPartitionHeader(ClonePoint& point, const std::uint8_t* header, int type, const RecordHead& last,
                              std::uint64_t position)
{
    if ((header[0] | header[1] << 8) != HEADER_MAGIC) {
        showStatusOrConsole(header[0] != (HEADER_MAGIC & 0xFF) ? "Bad magic 1" : "Bad magic 2");
        ShowErrorMessage(static_cast<int>(ERROR_BAD_DUMP_HEADER), type);
        ReportBadImageRecord(point, 360, last, position);
    }
    // A FAT reader leaves a sector-copy header to the raw copy after it.
    const int found = header[2];
    if (found != type && !(type == kHeaderFatPartition && found == kHeaderRawPartition)) {
        ShowErrorMessage(static_cast<int>(MSG_UNEXPECTED_HEADER_TYPE_FOUND), found);
        ShowErrorMessage(static_cast<int>(ERROR_BAD_DUMP_HEADER), static_cast<int>(kHeaderRawPartition));
        ReportBadImageRecord(point, 361, last, position);
    }
}

ImageCheckResult CheckFileIntegrity(TovImage_11& image, const PartitionWalk& walk, CheckReads reads)
{
    return checkImage(image, walk, reads);
}

} // namespace Tovra
