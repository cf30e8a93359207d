#include "tovra/src/core/images/SpanFiles/SpanImage.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Status/FilesystemErrorClassifier.h"
#include "Filesystem/Status/FilesystemStatus.h"
#include "Platform/Error.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/SpanFileTarget.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/images/SpanFiles/SpanNaming.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <strings.h>
#include <vector>

namespace Tovra {

namespace {

// A device's error text on one line, for a message that names its file.
std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, " ");
    return text;
}

// A full disk as the system tells it, or a full volume as a file system
// engine does.
bool deviceIsFull(deviceCommand& device)
{
    const std::shared_ptr<Core::GenericError> last = device.GetLastError();
    if (!last)
        return false;
    const auto* error = dynamic_cast<const Core::ErrorWin32*>(last.get());
    if (error != nullptr && error->getErrorCode() == ERROR_DISK_FULL)
        return true;
    return Filesystem::FilesystemErrorClassifier().classify(*last) == Filesystem::FilesystemStatus::fsVolumeFull;
}

constexpr const char* kClassName = "TovImage_11";

// No file under the name.
constexpr std::uint32_t kSpanFileMissing = 0xFFFFFFFF;

} // namespace

// The file after the last one as the spanning prompt works on it.
class SpanImage::PromptTarget : public SpanFileTarget {
public:
    PromptTarget(SpanImage& image, std::string name, bool reading, std::uint32_t value, std::size_t needed)
        : image_(image), name_(std::move(name)), failed_(name_), reading_(reading), value_(value), needed_(needed)
    {
    }
    std::string spanName() const override { return name_; }
    void renameSpan(const std::string& name) override { name_ = name; }
    bool checkSpan(bool ask) override
    {
        // The name a written span could not be placed under is not tried
        // again unasked: nothing is left on a full volume.
        if (!reading_)
            return (ask || name_ != failed_) && image_.createSpan(name_, needed_, ask);
        const std::uint32_t found = image_.openAsSpan(name_, value_);
        if (found == 0) {
            image_.takeSpan(name_, value_);
            return true;
        }
        if (ask)
            ShowErrorMessage(static_cast<int>(ERROR_CANNOT_OPEN_SPANNED_FILE), displayImageName(name_).c_str(),
                             found == kSpanFileMissing ? lastErrorText(image_.device_).c_str()
                                                       : getMessageText(found).c_str());
        return false;
    }
    int spanCounter() const override { return static_cast<int>(image_.spans_.size()) - (reading_ ? 0 : 1); }
    int driveType() const override
    {
        auto info = std::make_unique<DriveInfo>();
        return image_.device_.GetDriveInfo(name_, *info) ? info->type : -1;
    }

private:
    SpanImage& image_;
    std::string name_;
    const std::string failed_;
    bool reading_;
    std::uint32_t value_;
    std::size_t needed_;
};

bool SpanImage::askForSpan(const std::string& name, bool reading, std::uint32_t value, std::size_t needed)
{
    PromptTarget target(*this, name, reading, value, needed);
    return getInterfaceCallback().askForSpan(target, reading);
}

SpanImage::SpanImage(ClonePoint& point, deviceCommand& device, std::string firstName, std::uint32_t timeStamp,
                     SpanNaming naming)
    : point_(point), device_(device), name_(std::move(firstName)), timeStamp_(timeStamp), naming_(naming),
      spanValue_(timeStamp)
{
}

SpanImage::~SpanImage()
{
    try {
        close();
    } catch (...) {
    }
}

bool SpanImage::open(int mode)
{
    Core::TraceScope scope(kClassName, "DumpOpen");
    mode_ = mode;
    isOpen_ = deviceCommand::Open(&device_, name_, mode, point_.get(Utilities::Keys::kCreateDestinationDirectory));
    position_ = 0;
    spanStart_ = 0;
    if (mode != kOpenRead)
        readSpanSettings();
    return isOpen_;
}

// "Tovra::FlagSpanning" and the cut size, 0x76C00000 unless the user gave one.
void SpanImage::readSpanSettings()
{
    spanning_ = point_.get(Utilities::Keys::kFlagSpanning);
    if (device_.getDeviceType() == kDeviceTape || device_.getDeviceType() == kDeviceCdDvd)
        return;
    if (!point_.get(Utilities::Keys::kHaveUserDefinedSplit))
        point_.set(Utilities::Keys::kSpanSplit, kDefaultSpanSplit);
    split_ = point_.get(Utilities::Keys::kSpanSplit);
}

void SpanImage::close()
{
    closeFile();
}

void SpanImage::closeFile()
{
    if (!isOpen_)
        return;
    isOpen_ = false;
    // A written image file's last bytes are stored and reach the medium at
    // its close: a failure there is the image's failed write.
    if (!device_.Close() && mode_ != kOpenRead && device_.getDeviceType() == kDeviceImageFile) {
        if (deviceIsFull(device_))
            raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
        raiseSystemError(static_cast<int>(ERROR_CANNOT_CREATE_DUMP_FILE), displayImageName(name_).c_str(),
                         lastErrorText(device_).c_str());
    }
}

void SpanImage::ensureFirstRecord()
{
    if (spans_.empty())
        spans_.push_back({name_, 0, 0, timeStamp_});
}

std::string SpanImage::nextName(const std::string& name, bool writing, bool threeDigits) const
{
    switch (naming_) {
    case SpanNaming::Auto:
        return nextAutoName(name, multicast());
    case SpanNaming::Tvs:
        if (multicast())
            return nextTvsName(name, writing, threeDigits, true);
        // A device without long names keeps the name while writing: the
        // user names the next medium's file.
        if (writing && !device_.supportsLongFileNames())
            return name;
        return nextTvsName(name, writing, threeDigits);
    case SpanNaming::Numbered:
        return nextNumberedName(name, point_.getDriveRecord().version);
    }
    return name;
}

std::string SpanImage::spanName(const std::string& name, bool writing, std::uint32_t value) const
{
    if (device_.getDeviceType() != kDeviceCdDvd)
        return nextName(name, writing);
    // A disc set keeps the drive's name; the span value in brackets picks
    // the disc whose file starts with that span.
    return name.substr(0, name.find('[')) + "[" + std::to_string(value) + "]";
}

bool SpanImage::multicast() const
{
    return device_.getDeviceType() == kDeviceMulticast || point_.get(Utilities::Keys::kIsMulticastMode);
}

void SpanImage::showNotEnoughRoom(const std::string& name)
{
    const int letter = device_.GetLocalDriveLetterIndex(name);
    ShowErrorMessage(static_cast<int>(ERROR_NOT_ENOUGH_ROOM_ON_DRIVE), letter >= 0 && letter < 26 ? 'A' + letter : ' ');
}

bool SpanImage::spanningEnabled()
{
    // An image goes on on the next disc when one fills.
    if (spanning_ || device_.getDeviceType() == kDeviceCdDvd)
        return true;
    // NTFS partitions spanned over media swapped by hand are warned of.
    auto* engine =
        dynamic_cast<CloneEngineCalls*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("TovraClonerImpl"));
    const bool ntfsOnSwappedMedia = engine != nullptr && engine->dumpingNtfsPartitionsToSwappableMedia();
    spanning_ = getQuestionCallback().askYesNoMsg(
        ntfsOnSwappedMedia ? QUESTION_DISK_FULL_SPAN_ACROSS_VOLUMES_NTFS : QUESTION_ENABLE_SPANNING_TO_CONTINUE, false, 0);
    point_.set(Utilities::Keys::kFlagSpanning, spanning_);
    return spanning_;
}

void SpanImage::WriteSpanHeader(std::size_t needed)
{
    Core::TraceScope scope(kClassName, "WriteSpanHeader");
    useImageLayoutMessages();
    ensureFirstRecord();
    // The file being closed ends before the new one starts.
    spans_.back().end = position_ - 1;
    closeFile();
    const std::uint32_t next = nextSpanValue_ ? nextSpanValue_() : spanValue_ + 1;
    const std::string name = spanName(spans_.back().name, true, next);
    // Keeping the name means a new medium under the same name; with nobody
    // here to change it, that file would be written over.
    for (const SpanRecord& earlier : spans_)
        if (earlier.name == name)
            raiseSystemError(static_cast<int>(ERROR_CANNOT_CREATE_DUMP_FILE), displayImageName(name).c_str(),
                             "the next span file would replace an earlier one");
    if (spans_.size() >= kMaxSpans + 1)
        raiseInternalError(kTooManySpans, "Maximum number of tovra spans (65535) exceeded: name is %s",
                           name.c_str());
    const std::uint32_t current = spanValue_;
    spanValue_ = next;
    spans_.push_back({name, position_, 0, spanValue_});
    spanStart_ = position_;
    name_ = name;

    // A file that cannot be placed is asked for elsewhere; with nobody to
    // ask, the operation ends.
    const auto dropSpan = [this, current] {
        spans_.pop_back();
        spanValue_ = current;
    };
    std::int64_t free = device_.GetFreeSpaceForName(name);
    // A file of that name, written over, gives its room back.
    if (free >= 0 && static_cast<std::uint64_t>(free) < needed + kSpanHeaderSize && device_.GetFileInfo(name))
        free += static_cast<std::int64_t>(findBlock().size);
    if (free >= 0 && static_cast<std::uint64_t>(free) < needed + kSpanHeaderSize) {
        showNotEnoughRoom(name);
        if (!askForSpan(name, false, spanValue_, needed)) {
            dropSpan();
            raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
        }
    } else if (!deviceCommand::Open(&device_, name, kOpenCreate,
                                    point_.get(Utilities::Keys::kCreateDestinationDirectory))) {
        const std::string text = lastErrorText(device_);
        // In a multicast session nobody names another file.
        if (multicast() || !askForSpan(name, false, spanValue_, needed)) {
            dropSpan();
            const std::string shown = displayImageName(name);
            if (name.size() >= 4 && strncasecmp(name.c_str(), "http", 4) == 0)
                raiseSystemError(static_cast<int>(ERROR_INVALID_URL_TO_CREATE), text.c_str());
            raiseSystemError(static_cast<int>(ERROR_CANNOT_CREATE_DUMP_FILE), shown.c_str(), text.c_str());
        }
    }
    for (;;) {
        isOpen_ = true;
        current_ = spans_.size() - 1;
        device_.SetupForBulkAccess(false, 0);
        std::uint8_t header[kSpanHeaderSize];
        encodeSpanHeader({static_cast<std::uint8_t>(point_.get(Utilities::Keys::kFlagImplode)), spanValue_, position_},
                         header);
        if (device_.Write(header, kSpanHeaderSize) == static_cast<std::int32_t>(kSpanHeaderSize))
            return;
        // A file that takes not even its header: a full medium where the
        // program names the files, else a medium that refuses writes,
        // which the user may change.
        if (point_.get(Utilities::Keys::kIsAutoName) || multicast())
            raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
        const std::string refused = name_;
        isOpen_ = false;
        device_.Close();
        device_.DoDeleteFileOnDevice(refused);
        if (!getInterfaceCallback().canPrompt())
            raiseUsageError(static_cast<int>(ERROR_CANNOT_WRITE_TO_FILE_PROTECTED));
        ShowErrorMessage(static_cast<int>(ERROR_CANNOT_WRITE_TO_FILE_PROTECTED));
        spans_.back().name = refused;
        name_ = refused;
        if (!askForSpan(refused, false, spanValue_, needed)) {
            dropSpan();
            raiseUsageError(static_cast<int>(ERROR_CANNOT_WRITE_TO_FILE_PROTECTED));
        }
    }
}

bool SpanImage::createSpan(const std::string& name, std::size_t needed, bool ask)
{
    const std::int64_t free = device_.GetFreeSpaceForName(name);
    const bool room = free < 0 || static_cast<std::uint64_t>(free) >= needed + kSpanHeaderSize;
    if (room &&
        deviceCommand::Open(&device_, name, kOpenCreate, point_.get(Utilities::Keys::kCreateDestinationDirectory))) {
        spans_.back().name = name;
        name_ = name;
        return true;
    }
    if (ask) {
        if (!room)
            showNotEnoughRoom(name);
        else
            ShowErrorMessage(static_cast<int>(ERROR_CANNOT_CREATE_DUMP_FILE), displayImageName(name).c_str(),
                             lastErrorText(device_).c_str());
    }
    return false;
}

std::size_t SpanImage::tovWrite(const void* bytes, std::size_t count)
{
    if (point_.get(Utilities::Keys::kNoWrite))
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    if (spanStart_ == 0)
        splitBase_ = 0;
    if (device_.getDeviceType() != kDeviceTape && device_.getDeviceType() != kDeviceCdDvd) {
        // A rewrite of bytes already written (the drive data at 512) stays
        // in its file.
        if (spanning_ && position_ >= endOfImage_ && position_ + count - splitBase_ + kSpanHeaderSize >= split_) {
            splitBase_ = position_;
            WriteSpanHeader(count);
        }
    }
    std::int32_t written = isOpen_ ? device_.Write(in, static_cast<std::uint32_t>(count)) : 0;
    std::size_t done = static_cast<std::size_t>(std::max(written, 0));
    while (done < count) {
        // The volume is full: what the device accepted but could not store
        // goes first into the next file.
        position_ += static_cast<std::uint64_t>(std::max(written, 0));
        std::uint32_t held = device_.GrabBuffer(static_cast<std::int64_t>(toSpanFilePos(position_)), nullptr, 0);
        std::vector<std::uint8_t> moved(held);
        if (held > 0) {
            device_.GrabBuffer(static_cast<std::int64_t>(toSpanFilePos(position_)), moved.data(), held);
            position_ -= held;
        }
        if (!spanningEnabled())
            raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
        splitBase_ = position_;
        WriteSpanHeader(held + (count - done));
        if (held > 0) {
            if (device_.Write(moved.data(), held) != static_cast<std::int32_t>(held))
                raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
            position_ += held;
        }
        written = device_.Write(in + done, static_cast<std::uint32_t>(count - done));
        done += static_cast<std::size_t>(std::max(written, 0));
    }
    position_ += static_cast<std::uint64_t>(std::max(written, 0));
    endOfImage_ = std::max(endOfImage_, position_);
    return count;
}

void SpanImage::write(const void* bytes, std::size_t count)
{
    if (tovWrite(bytes, count) != count && !point_.get(Utilities::Keys::kNoWrite))
        raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
}

std::uint32_t SpanImage::spanHeaderFault(std::uint32_t expectedValue, std::uint64_t start)
{
    // A multicast client reads the image's bytes without the span headers.
    SuspendDeviceGuard quiet(&point_);
    std::uint8_t header[kSpanHeaderSize];
    if (device_.Lseek(0, 0) != 0 || device_.Read(header, kSpanHeaderSize) != static_cast<std::int32_t>(kSpanHeaderSize)) {
        headerReadError_ = oneLine(lastErrorText(device_));
        return ERROR_CANNOT_READ_FROM_FILE;
    }
    SpanHeaderFields fields;
    if (!decodeSpanHeader(header, true, fields))
        return ERROR_NOT_VALID_SPAN_FILE;
    const std::uint32_t distance = fields.timeStamp > expectedValue ? fields.timeStamp - expectedValue
                                                                    : expectedValue - fields.timeStamp;
    if (distance > 1000)
        return ERROR_FILE_NOT_IN_THIS_SPAN_SET;
    // The next span starts later than the file before it ends: that file
    // was cut short.
    if (distance == 0 && fields.startPosition > start)
        return ERROR_SPAN_FILE_TRUNCATED;
    if (distance != 0 || fields.startPosition != start)
        return ERROR_INVALID_ORDER_OF_SPAN_FILE;
    return 0;
}

bool SpanImage::openSpanForReading(std::size_t index)
{
    const SpanRecord& record = spans_[index];
    closeFile();
    isOpen_ = deviceCommand::Open(&device_, record.name, mode_ == kOpenCreate ? kOpenUpdate : kOpenRead, false);
    if (!isOpen_)
        raiseSystemError(static_cast<int>(ERROR_CANNOT_OPEN_SPANNED_FILE), displayImageName(record.name).c_str(),
                         lastErrorText(device_).c_str());
    current_ = index;
    name_ = record.name;
    spanStart_ = record.start;
    spanValue_ = record.spanValue;
    if (record.start != 0 && device_.Lseek(static_cast<std::int64_t>(kSpanHeaderSize), 0) != 512)
        raiseInternalError(kLseekFailedInSpan, "Lseek failed in spanned file");
    return true;
}

bool SpanImage::nextSpanForReading()
{
    ensureFirstRecord();
    if (current_ + 1 < spans_.size())
        return openSpanForReading(current_ + 1);
    SpanRecord& last = spans_.back();
    const std::uint32_t expected = last.spanValue + 1;
    last.end = position_ - 1;
    // The five-digit name, then the three-digit one of older images.
    std::string names[2] = {spanName(last.name, false, expected),
                            naming_ == SpanNaming::Tvs ? nextName(last.name, false, true) : std::string()};
    closeFile();
    // A file that is there but is not the next span is named with what it is.
    std::uint32_t fault = 0;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        const std::uint32_t found = openAsSpan(name, expected);
        if (found == 0) {
            takeSpan(name, expected);
            return true;
        }
        if (found == ERROR_SPAN_FILE_TRUNCATED)
            raiseSystemError(static_cast<int>(ERROR_SPAN_FILE_TRUNCATED), displayImageName(last.name).c_str(),
                             displayImageName(name).c_str());
        if (fault == 0 && found != kSpanFileMissing)
            fault = found;
    }
    // Renamed in its folder: the file that holds the span.
    if (naming_ == SpanNaming::Tvs && device_.getDeviceType() == kDeviceImageFile) {
        const std::string found = findSpanInDirectory(names[0], expected);
        if (!found.empty()) {
            takeSpan(found, expected);
            return true;
        }
    }
    // On another drive or medium: found there, or asked for.
    if (askForSpan(names[0], true, expected, 0))
        return true;
    if (fault != 0) {
        std::string reason = getMessageText(fault);
        if (fault == ERROR_CANNOT_READ_FROM_FILE && !headerReadError_.empty())
            reason += ": " + headerReadError_;
        raiseSystemError(static_cast<int>(ERROR_CANNOT_OPEN_SPANNED_FILE), displayImageName(names[0]).c_str(),
                         reason.c_str());
    }
    // Short of the image's end with no span file after the missing one: the
    // last file present may itself have been cut short.
    if (position_ < expectedEnd_ && !fileExists(nextName(names[0], false)) &&
        (names[1].empty() || !fileExists(nextName(names[1], false, true))))
        raiseSystemError(static_cast<int>(ERROR_SPAN_FILE_TRUNCATED), displayImageName(last.name).c_str(),
                         displayImageName(names[0]).c_str());
    raiseSystemError(static_cast<int>(ERROR_CANNOT_OPEN_SPANNED_FILE), displayImageName(names[0]).c_str(), "missing");
}

std::uint32_t SpanImage::openAsSpan(const std::string& name, std::uint32_t expectedValue)
{
    closeFile();
    isOpen_ = deviceCommand::Open(&device_, name, kOpenRead, false);
    if (!isOpen_)
        return kSpanFileMissing;
    const std::uint32_t found = spanHeaderFault(expectedValue, position_);
    if (found != 0) {
        device_.Close();
        isOpen_ = false;
    }
    return found;
}

std::string SpanImage::findSpanInDirectory(const std::string& name, std::uint32_t expectedValue)
{
    const std::size_t separator = name.find_last_of("\\/:");
    if (separator == std::string::npos)
        return {};
    // A volume's root is listed with its separator, a folder without.
    const std::string folder = name.substr(0, separator + 1);
    const bool root = name[separator] == ':' || separator == 0 || name[separator - 1] == ':';
    const std::string listed = root ? folder : name.substr(0, separator);
    std::vector<std::string> files;
    for (bool more = device_.FindFirst(listed); more; more = device_.FindNext()) {
        const ffblk& entry = findBlock();
        const std::string file(entry.name, strnlen(entry.name, sizeof entry.name));
        if ((entry.attribute & 0x10) == 0 && !file.empty())
            files.push_back(folder + file);
    }
    for (const std::string& file : files) {
        if (std::any_of(spans_.begin(), spans_.end(), [&](const SpanRecord& r) { return r.name == file; }))
            continue;
        if (openAsSpan(file, expectedValue) == 0)
            return file;
    }
    return {};
}

void SpanImage::takeSpan(const std::string& name, std::uint32_t value)
{
    spans_.push_back({name, position_, 0, value});
    current_ = spans_.size() - 1;
    name_ = name;
    spanStart_ = position_;
    spanValue_ = value;
}

bool SpanImage::fileExists(const std::string& name)
{
    return deviceCommand::Exists(&device_, name);
}

std::size_t SpanImage::tovRead(void* bytes, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(bytes);
    std::size_t total = 0;
    while (total < count) {
        std::int32_t n = isOpen_ ? device_.Read(out + total, static_cast<std::uint32_t>(count - total)) : 0;
        n = std::max(n, 0);
        total += static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
        if (total == count)
            break;
        // A stream (a session, a pipe) gives what it holds: read on.
        if (n > 0 && !device_.Eof())
            continue;
        if (!device_.Eof()) {
            // The message, then the file and what its device said.
            const std::uint32_t id = point_.get(Utilities::Keys::kFlagSpanning) ? ERROR_CANNOT_READ_FROM_FILE
                                                                                : ERROR_UNEXPECTED_END_OF_FILE;
            std::string cause = oneLine(lastErrorText(device_));
            if (cause.empty())
                cause = "the read came short at byte " + std::to_string(position_);
            raiseSystemErrorText(static_cast<int>(id), "%s %s: %s", getMessageText(id), displayImageName(name_),
                                 cause);
        }
        // The end of this file: the image goes on in the next one.
        nextSpanForReading();
    }
    return total;
}

// A tape or a pipe moves only by reading: forward by reading past the bytes,
// back by opening the device again (the tape rewinds, the pipe starts at its
// first byte again) and reading forward. Writing stays where it is.
std::uint64_t SpanImage::moveSequentially(std::uint64_t position)
{
    if (mode_ != kOpenRead || position == position_)
        return position_;
    if (position < position_) {
        device_.Close();
        isOpen_ = deviceCommand::Open(&device_, name_, kOpenRead, false);
        position_ = 0;
        if (!isOpen_)
            raiseSystemError(static_cast<int>(ERROR_CANNOT_READ_FROM_FILE));
    }
    std::vector<std::uint8_t> passed(std::min<std::uint64_t>(position - position_, 65536));
    while (position_ < position) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(position - position_, passed.size()));
        if (device_.Read(passed.data(), n) != static_cast<std::int32_t>(n))
            raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
        position_ += n;
    }
    return position_;
}

std::uint64_t SpanImage::setTovPos(std::uint64_t position)
{
    if (device_.getDeviceType() == kDeviceTape || device_.getDeviceType() == kDevicePipe)
        return moveSequentially(position);
    ensureFirstRecord();
    auto fileEnd = [this] {
        const std::uint64_t length = static_cast<std::uint64_t>(std::max<std::int64_t>(device_.Filelength(), 0));
        return spanStart_ == 0 ? length : spanStart_ + length - std::min<std::uint64_t>(length, kSpanHeaderSize);
    };
    spanSearchInProgress() = true;
    try {
        // The known file that holds the position, then on through the
        // files not met yet.
        std::size_t index = spans_.size();
        for (std::size_t i = 0; i < spans_.size(); ++i)
            if (spans_[i].start <= position)
                index = i;
        if (index == spans_.size())
            raiseInternalError(kLostSpanningChain, "Lost Spanning Chain");
        if (index != current_ || !isOpen_)
            openSpanForReading(index);
        if (mode_ != kOpenCreate) {
            std::uint64_t end = fileEnd();
            // One file that ends before the position: it was cut short.
            if (position > end && !point_.get(Utilities::Keys::kFlagSpanning) && spans_.size() <= 1)
                raiseSystemError(static_cast<int>(ERROR_IMAGE_FILE_TRUNCATED), displayImageName(name_).c_str(),
                                 std::to_string(end).c_str(), std::to_string(position).c_str());
            while (position > end) {
                position_ = end;
                nextSpanForReading();
                end = fileEnd();
            }
        }
    } catch (...) {
        spanSearchInProgress() = false;
        throw;
    }
    spanSearchInProgress() = false;
    const std::uint64_t inFile = toSpanFilePos(position);
    if (device_.Lseek(static_cast<std::int64_t>(inFile), 0) != static_cast<std::int64_t>(inFile)) {
        // The seek writes out what the device still holds.
        if (deviceIsFull(device_))
            raiseUsageError(static_cast<int>(ERROR_DISK_FULL_CANNOT_CONTINUE));
        raiseInternalError(kSetTovPosFailed, "setTovPos: \n%s", lastErrorText(device_).c_str());
    }
    position_ = position;
    return position_;
}

std::uint64_t SpanImage::endOfLastFile()
{
    Core::TraceScope scope(kClassName, "endOfLastFile");
    const std::uint64_t at = position_;
    SuspendDeviceGuard quiet(&point_);
    for (;;) {
        const std::uint64_t length = static_cast<std::uint64_t>(std::max<std::int64_t>(device_.Filelength(), 0));
        const std::uint64_t header = spanStart_ == 0 ? 0 : kSpanHeaderSize;
        const std::uint64_t end = spanStart_ + length - std::min(length, header);
        std::uint8_t tail[kEndRecordSize];
        EndRecordDistances distances;
        if (end >= spanStart_ + kEndRecordSize) {
            setTovPos(end - kEndRecordSize);
            if (tovRead(tail, sizeof tail) == sizeof tail && decodeEndRecord(tail, distances)) {
                setTovPos(at);
                return end;
            }
        }
        position_ = end;
        nextSpanForReading();
    }
}

std::vector<std::string> SpanImage::filesFromCurrent(bool hasEndRecord)
{
    Core::TraceScope scope(kClassName, "filesFromCurrent");
    useImageLayoutMessages();
    std::vector<std::string> names{name_};
    if (!hasEndRecord || !isOpen_)
        return names;
    const std::uint64_t at = position_;
    SuspendDeviceGuard quiet(&point_);
    std::uint32_t value = spanValue_;
    bool left = false;
    for (;;) {
        const std::int64_t length = device_.Filelength();
        const auto tailAt = length - static_cast<std::int64_t>(kEndRecordSize);
        std::uint8_t tail[kEndRecordSize];
        EndRecordDistances distances;
        if (tailAt >= 0 && device_.Lseek(tailAt, 0) == tailAt &&
            device_.Read(tail, kEndRecordSize) == static_cast<std::int32_t>(kEndRecordSize) &&
            decodeEndRecord(tail, distances))
            break;
        closeFile();
        left = true;
        // The five-digit name, then the three-digit one of older images.
        const std::string formed = spanName(names.back(), false, value + 1);
        std::string next = formed;
        isOpen_ = deviceCommand::Open(&device_, next, kOpenRead, false);
        if (!isOpen_ && naming_ == SpanNaming::Tvs) {
            next = nextName(names.back(), false, true);
            isOpen_ = deviceCommand::Open(&device_, next, kOpenRead, false);
        }
        if (!isOpen_) {
            // The file the image was read from is open again for the caller.
            setTovPos(at);
            raiseUsageError(static_cast<int>(ERROR_COULD_NOT_PRESERVE_IMAGE_SPAN), displayImageName(formed).c_str());
        }
        std::uint8_t header[kSpanHeaderSize];
        SpanHeaderFields fields;
        if (device_.Read(header, kSpanHeaderSize) != static_cast<std::int32_t>(kSpanHeaderSize) ||
            !decodeSpanHeader(header, true, fields) || fields.timeStamp != value + 1)
            break;
        names.push_back(next);
        ++value;
    }
    if (left)
        closeFile();
    setTovPos(at);
    return names;
}

void SpanImage::checkSpansTo(std::uint64_t end)
{
    Core::TraceScope scope(kClassName, "checkSpansTo");
    useImageLayoutMessages();
    if (end == 0 || mode_ != kOpenRead || device_.getDeviceType() != kDeviceImageFile)
        return;
    const std::uint64_t at = position_;
    SuspendDeviceGuard quiet(&point_);
    // The walk to the end opens each file after the last one known and
    // checks its header, until one holds the image's end.
    setTovPos(end);
    setTovPos(at);
}

std::vector<SpanTableEntry> SpanImage::spanTable() const
{
    std::vector<SpanTableEntry> entries;
    if (spans_.size() <= 1)
        return entries;
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it)
        entries.push_back({it->start, it->name});
    return entries;
}

} // namespace Tovra
