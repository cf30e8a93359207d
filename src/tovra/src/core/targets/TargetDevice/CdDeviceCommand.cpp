#include "tovra/src/core/targets/TargetDevice/CdDeviceCommand.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "OpticalMedia/CdrLib.h"
#include "Platform/Thread.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <strings.h>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

constexpr const char* kClassName = "cdDeviceCommand";

const StringTableEntry kCdMessages[] = {
    {"REQ_NOT_FIRST_CD", REQ_NOT_FIRST_CD, "The current disk is not the first in the set"},
    {"REQ_CDR_DISK_TITLE", REQ_CDR_DISK_TITLE, "Error accessing CD/DVD disk"},
    {"BUTTONS_RETRY_CANCEL", BUTTONS_RETRY_CANCEL, "&Retry||&Cancel"},
    {"TXT_NON_TOVRA_CD", TXT_NON_TOVRA_CD, "This disk was not created by |l."},
    {"TXT_NO_CD_R_DISC_IN_DRIVE", TXT_NO_CD_R_DISC_IN_DRIVE, "No CD/DVD disk in drive."},
    {"TXT_CD_READ_ERROR", TXT_CD_READ_ERROR, "CD/DVD read error"},
    {"ERROR_CD_R_UNKNOWN_ERROR_CODE", ERROR_CD_R_UNKNOWN_ERROR_CODE,
     "CD/DVD error - try a different media brand or type"},
    {"TXT_CD_R_DISC_NOT_BLANK", TXT_CD_R_DISC_NOT_BLANK,
     "CD/DVD disk is not blank. Insert media not previously written to."},
    {"QUESTION_OVERWRITE_DISC", QUESTION_OVERWRITE_DISC, "The DVD disk is not blank. Overwrite it?"},
    {"MSG_WAITING_FOR_CDDRIVE", MSG_WAITING_FOR_CDDRIVE, "Waiting for CD/DVD drive to become ready"},
    {"MSG_ERASING", MSG_ERASING, "Erasing disk. %s percent complete"},
    {"ERROR_CANNOT_ERASE_DISC", ERROR_CANNOT_ERASE_DISC, "Unable to erase this disk"},
    {"ERROR_WRITE_TO_CD_R_FAILED", ERROR_WRITE_TO_CD_R_FAILED, "Write to CD/DVD disk failed"},
    {"REQ_NEW_CD_R_NEEDED_TXT_INSERT", REQ_NEW_CD_R_NEEDED_TXT_INSERT, "Insert next CD/DVD disk"},
    {"REQ_NEW_CD_R_NEEDED_TITLE", REQ_NEW_CD_R_NEEDED_TITLE, "New CD-R disk needed"},
    {"BUTTONS_OK_CANCEL", BUTTONS_OK_CANCEL, "&OK||&Cancel"},
    {"REQ_ARE_YOU_SURE_TXT", REQ_ARE_YOU_SURE_TXT, "Are you sure you wish to cancel?"},
    {"REQ_ARE_YOU_SURE_TITLE", REQ_ARE_YOU_SURE_TITLE, "Are you sure?"},
    {"ERROR_USER_CANCELED", ERROR_USER_CANCELED, "User cancelled"},
    {"MSG_CONTINUING", MSG_CONTINUING, "Continuing..."},
    {"MSG_INVALID_CD_R_DISC", MSG_INVALID_CD_R_DISC, "Invalid CD/DVD disk: error code %d"},
    {"ERROR_CANNOT_START_NEW_DISC", ERROR_CANNOT_START_NEW_DISC, "Cannot start new disk"},
    {"MSG_CLOSING_CD_R_SESSION", MSG_CLOSING_CD_R_SESSION,
     "Closing CD/DVD session, disk will be ejected upon completion"},
    {"ERROR_CLOSING_CD_R_SESSION", ERROR_CLOSING_CD_R_SESSION,
     "Error %d closing CD/DVD session - try a different media brand or type"},
    {"ERROR_UNABLE_TO_SET_BOOT_IMAGE_FOR_CD_R", ERROR_UNABLE_TO_SET_BOOT_IMAGE_FOR_CD_R,
     "Unable to set boot image for CD/DVD. Error %d"},
};
const Utilities::StringTable kCdMessageTable(kCdMessages, std::size(kCdMessages));

constexpr int kReady = 0;
constexpr int kNoDisc = 1;
constexpr int kWrittenRewritable = 2;
constexpr int kRunning = 6;
constexpr int kBecomingReady = 8;
constexpr int kDeclined = 12;
constexpr int kMostReadyPolls = 30;
constexpr DWORD kSecond = 1000;
constexpr int kDiscWaits = 24;
constexpr DWORD kDiscWaitMs = 10000;
// Retry answers taken before a requester counts as cancelled: without the
// interface nobody can answer Cancel.
constexpr int kMostRetries = 3;
constexpr int kCancel = 1;
// Discs put out before a run without anyone to change them gives up.
constexpr int kMostDiscChanges = 8;
constexpr std::int64_t kSpanHeaderBytes = 512;

bool noWrite()
{
    const auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    return settings != nullptr && settings->get(Utilities::Keys::kNoWrite);
}

// The message of a disc that did not open or is not ready to be written.
std::uint32_t discMessage(int result, bool reading)
{
    if (reading) {
        switch (result) {
        case NoMedium:
            return TXT_NON_TOVRA_CD;
        case NotBlank:
            return TXT_NO_CD_R_DISC_IN_DRIVE;
        case Failed:
            return TXT_CD_READ_ERROR;
        default:
            return ERROR_CD_R_UNKNOWN_ERROR_CODE;
        }
    }
    switch (result) {
    case kNoDisc:
        return TXT_NO_CD_R_DISC_IN_DRIVE;
    case kWrittenRewritable:
        return TXT_CD_R_DISC_NOT_BLANK;
    default:
        return ERROR_CD_R_UNKNOWN_ERROR_CODE;
    }
}

int cdProgressCallback(int phase, const char*, std::uint64_t done, std::uint64_t total)
{
    if (phase == 0 && total != 0) {
        const std::string percent = std::to_string(done * 100 / total);
        showStatusMessageById(static_cast<int>(MSG_ERASING), percent.c_str());
    }
    return 0;
}

// Drive number and the bracketed time stamp of "@CD-R<n>[<stamp>]".
void parseName(const std::string& name, int& number, bool& hasStamp, std::uint32_t& stamp)
{
    number = 0;
    hasStamp = false;
    std::size_t at = 0;
    while (at < name.size() && !std::isdigit(static_cast<unsigned char>(name[at])) && name[at] != '[')
        ++at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) && number < 1000)
        number = number * 10 + (name[at++] - '0');
    if (at < name.size() && name[at] == '[') {
        hasStamp = true;
        stamp = static_cast<std::uint32_t>(std::strtoul(name.c_str() + at + 1, nullptr, 10));
    }
}

} // namespace

bool& cdBusy()
{
    static bool busy = false;
    return busy;
}

cdDeviceCommand*& cdDeviceInUse()
{
    static cdDeviceCommand* device = nullptr;
    return device;
}

cdDeviceCommand::cdDeviceCommand(ClonePoint* source, ClonePoint* destination)
    : source_(source), destination_(destination)
{
}

cdDeviceCommand::~cdDeviceCommand()
{
    if (cdDeviceInUse() == this)
        cdDeviceInUse() = nullptr;
}

I_CdDrive& cdDeviceCommand::cdDriveOrNull()
{
    if (!drive_)
        raiseInternalError(10501, "NULL cdDrive");
    return *drive_;
}

void cdDeviceCommand::cdAbort(std::uint32_t messageId, int code)
{
    cdBusy() = true;
    raiseSystemError(static_cast<int>(messageId), code);
}

int cdDeviceCommand::checkReady()
{
    I_CdDrive& drive = cdDriveOrNull();
    int status = drive.getReadyState();
    for (int polls = 1; status == kBecomingReady && polls < kMostReadyPolls; ++polls) {
        showStatusMessageById(static_cast<int>(MSG_WAITING_FOR_CDDRIVE));
        Sleep(kSecond);
        showStatusMessageById(static_cast<int>(MSG_DISPLAY_ENTER_CHAR));
        status = drive.getReadyState();
    }
    return status;
}

void cdDeviceCommand::checkForOverwrite(int& status, bool continuation)
{
    if (status == kReady)
        return;
    if (cdDriveOrNull().getMediaInfo() == nullptr) {
        status = kNoDisc;
        return;
    }
    // The disc still in the drive after one of the set was written may be
    // that one: only a user who sees it may have it written over.
    if (!getQuestionCallback().askYesNoMsg(QUESTION_OVERWRITE_DISC, !continuation, continuation ? 2 : 0))
        status = kDeclined;
}

bool cdDeviceCommand::eraseMedia(int status)
{
    if (status != kWrittenRewritable)
        return false;
    I_CdDrive& drive = cdDriveOrNull();
    int result = drive.erase(false);
    if (result == kRunning) {
        for (;;) {
            double percent = 0;
            result = drive.eraseProgress(&percent);
            if (result != kRunning)
                break;
            const std::string text = std::to_string(static_cast<int>(percent));
            showStatusMessageById(static_cast<int>(MSG_ERASING), text.c_str());
            Sleep(kSecond);
        }
        showStatusMessageById(static_cast<int>(MSG_DISPLAY_ENTER_CHAR));
    }
    if (result == kReady)
        return true;
    getQuestionCallback().requesterMsg(ERROR_CANNOT_ERASE_DISC, 0, BUTTON_OK, REQ_GENERIC_ERROR_TITLE);
    return false;
}

std::shared_ptr<I_SimpleIsoReader> cdDeviceCommand::openDisc(int& result)
{
    std::shared_ptr<I_SimpleIsoReader> reader = CDRLIB_GetNewISimpleIsoReader(drive_);
    result = reader ? static_cast<int>(reader->open()) : static_cast<int>(Error);
    if (result != Ok)
        return nullptr;
    return reader;
}

bool cdDeviceCommand::DoOpen(const std::string& name, int mode, bool)
{
    Core::TraceScope scope(kClassName, "DoOpen");
    const auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    defaultDriveNumber_ = settings != nullptr ? settings->get(Utilities::Keys::kDefaultCDDriveNo)
                                              : Utilities::Keys::kDefaultCDDriveNo.defaultValue();
    // The image goes on on the next disc of the drive in use.
    const bool continuation = continuing_ && mode == kOpenCreate && drive_ && driveNumber_ > 0;
    continuing_ = false;
    if (continuation) {
        reader_.reset();
        lastError_.reset();
        cdDeviceInUse() = this;
        return openForWriting(true);
    }
    drive_.reset();
    reader_.reset();
    lastError_.reset();
    readFault_ = false;
    driveNumber_ = -1;
    writing_ = mode == kOpenCreate;
    int number = 0;
    const int count = CDRLIB_GetDriveCount();
    if (count > 0)
        parseName(name, number, hasTimeStamp_, timeStamp_);
    if (count > 0 && number == 0) {
        {
            int firstWriter = 0;
            for (int i = 0; i < count && number == 0; ++i) {
                std::shared_ptr<I_CdDrive> drive = CDRLIB_GetNewICdDrive(i);
                if (!drive)
                    break;
                if (writing_) {
                    if (!drive->isWriter())
                        continue;
                    if (firstWriter == 0)
                        firstWriter = i + 1;
                    if (drive->getReadyState() == Ok)
                        number = i + 1;
                    continue;
                }
                drive_ = drive;
                // A finished disc is no disc ready to be written: it is read anyway.
                checkReady();
                int result = 0;
                std::shared_ptr<I_SimpleIsoReader> reader = openDisc(result);
                if (reader) {
                    // The first drive with a reader, unless one holds the image.
                    if (firstWriter == 0)
                        firstWriter = i + 1;
                    int first = 0;
                    int last = 0;
                    reader->getSpanRange(&first, &last);
                    if (first == last && holdsImage(*reader, first))
                        number = i + 1;
                    reader->close();
                }
                drive_.reset();
            }
            if (number == 0)
                number = firstWriter;
        }
    }
    if (number > 0)
        drive_ = CDRLIB_GetNewICdDrive(number - 1);
    if (!drive_)
        raiseUsageError(static_cast<int>(TXT_CD_R_INVALID_DRIVE));
    driveNumber_ = number;
    position_ = 0;
    cdDeviceInUse() = this;
    return writing_ ? openForWriting(false) : openForReading();
}

bool cdDeviceCommand::openForReading()
{
    I_CdDrive& drive = cdDriveOrNull();
    int waits = 0;
    int retries = 0;
    int changes = 0;
    for (;;) {
        const int status = checkReady();
        int result = 0;
        reader_ = openDisc(result);
        if (reader_) {
            int first = 0;
            int last = 0;
            reader_->getSpanRange(&first, &last);
            // One file, the image's first, or the one that holds the time
            // stamp or span value asked for.
            const bool wanted = first == last && (hasTimeStamp_ || first == 1) && holdsImage(*reader_, first);
            if (wanted) {
                fileNumber_ = first;
                lastFile_ = last;
                break;
            }
            reader_->close();
            reader_.reset();
            drive.eject();
            if (!changeDisc(hasTimeStamp_ ? REQ_NEW_CD_R_NEEDED_TXT_INSERT : REQ_NOT_FIRST_CD,
                            hasTimeStamp_ ? BUTTONS_OK_CANCEL : BUTTONS_RETRY_CANCEL, changes))
                return false;
            continue;
        }
        // Only a drive without a disc, or one still settling, is waited for:
        // a disc that is in and cannot be read stays so.
        if ((status == kNoDisc || status == kBecomingReady) && ++waits <= kDiscWaits) {
            showStatusMessageById(static_cast<int>(MSG_WAITING_FOR_CDDRIVE));
            Sleep(kDiscWaitMs);
            showStatusMessageById(static_cast<int>(MSG_DISPLAY_ENTER_CHAR));
            continue;
        }
        fail(expandProductTokens(getMessageText(discMessage(result, true))));
        if (getQuestionCallback().requesterMsg(discMessage(result, true), kCancel, BUTTONS_RETRY_CANCEL,
                                               REQ_CDR_DISK_TITLE) != 0 ||
            ++retries > kMostRetries)
            return false;
    }
    bool skipped = false;
    if (!reader_->openFile(fileNumber_, &skipped) || !fileReadable(skipped)) {
        if (!lastError_)
            fail(getMessageText(TXT_CD_READ_ERROR));
        reader_->close();
        reader_.reset();
        return false;
    }
    discCounter_ = 1;
    lastError_.reset();
    return true;
}

bool cdDeviceCommand::changeDisc(std::uint32_t messageId, std::uint32_t buttonsId, int& changes)
{
    fail(getMessageText(messageId));
    // Without a screen the drive is asked again: a changer, or a user at
    // the drive, may have put the disc in.
    return getQuestionCallback().requesterMsg(messageId, 0, buttonsId, REQ_CDR_DISK_TITLE) == 0 &&
           ++changes <= kMostDiscChanges;
}

void cdDeviceCommand::showNextDiscStatus(int status)
{
    if (status == kNoDisc || status == kWrittenRewritable) {
        fail(getMessageText(discMessage(status, false)));
        showStatusMessageById(static_cast<int>(discMessage(status, false)));
        return;
    }
    std::string text = getMessageText(MSG_INVALID_CD_R_DISC);
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(status));
    fail(text);
    showStatusMessageById(static_cast<int>(MSG_INVALID_CD_R_DISC), status);
}

void cdDeviceCommand::askForNextDisc()
{
    for (;;) {
        if (getQuestionCallback().requesterMsg(REQ_NEW_CD_R_NEEDED_TXT_INSERT, 0, BUTTONS_OK_CANCEL,
                                               REQ_NEW_CD_R_NEEDED_TITLE) == 0)
            break;
        if (getQuestionCallback().requesterMsg(REQ_ARE_YOU_SURE_TXT, 1, BUTTONS_YES_NO, REQ_ARE_YOU_SURE_TITLE) == 0)
            raiseUserError(static_cast<int>(ERROR_USER_CANCELED));
    }
    showStatusMessageById(static_cast<int>(MSG_CONTINUING));
}

bool cdDeviceCommand::fileReadable(bool skipped)
{
    const std::int64_t size = reader_->fileSize();
    std::uint8_t last = 0;
    if (size > 0 && !(reader_->seek(size - 1) && reader_->read(1, &last) == 1)) {
        fail(getMessageText(TXT_CD_READ_ERROR) + ": the disc ends before its image file");
        return false;
    }
    return reader_->seek(skipped ? kSpanHeaderBytes : 0);
}

void cdDeviceCommand::fail(const std::string& text)
{
    lastError_ = std::make_shared<Core::ErrorString>(text);
}

bool cdDeviceCommand::holdsImage(I_SimpleIsoReader& reader, int file) const
{
    if (!hasTimeStamp_)
        return true;
    if (!reader.openFile(file, nullptr))
        return false;
    std::uint8_t head[8] = {};
    const bool read = reader.read(sizeof head, head) == static_cast<std::int64_t>(sizeof head);
    reader.closeFile();
    return read && head[0] == 0xFE && head[1] == 0xEF && Core::loadLittleEndian32(head + 4) == timeStamp_;
}

bool cdDeviceCommand::openForWriting(bool continuation)
{
    if (noWrite())
        return true;
    I_CdDrive& drive = cdDriveOrNull();
    if (continuation)
        askForNextDisc();
    int status = checkReady();
    checkForOverwrite(status, continuation);
    for (int retries = 0; status != kReady;) {
        if (status == kDeclined || !eraseMedia(status)) {
            if (continuation) {
                // The disc offered for the next span is not usable: say why
                // and ask for another one. A user at the screen ends this by
                // cancelling; unasked, it ends after a few discs.
                showNextDiscStatus(status == kDeclined ? kWrittenRewritable : status);
                if (!getQuestionCallback().canAsk() && ++retries > kMostRetries)
                    return false;
                askForNextDisc();
            } else {
                fail(getMessageText(status == kDeclined ? TXT_CD_R_DISC_NOT_BLANK : discMessage(status, false)));
                if (status == kDeclined ||
                    getQuestionCallback().requesterMsg(discMessage(status, false), kCancel, BUTTONS_RETRY_CANCEL,
                                                       REQ_CDR_DISK_TITLE) != 0 ||
                    ++retries > kMostRetries)
                    return false;
            }
        }
        status = checkReady();
        checkForOverwrite(status, continuation);
    }
    drive.setFileImage(nullptr);
    drive.setBootImage(nullptr);
    // The set's files are numbered on: the next disc gets the next file.
    const int started = drive.startWrite(!continuation, cdProgressCallback, drive_);
    if (started != Ok)
        cdAbort(continuation ? ERROR_CANNOT_START_NEW_DISC : discMessage(started, false), started);
    if (!continuation)
        discCounter_ = 1;
    lastError_.reset();
    writing_ = true;
    return true;
}

bool cdDeviceCommand::Close()
{
    Core::TraceScope scope(kClassName, "Close");
    if (reader_) {
        reader_->closeFile();
        reader_->close();
        reader_.reset();
        return true;
    }
    if (!writing_ || !drive_ || noWrite())
        return true;
    writing_ = false;
    showStatusMessageById(static_cast<int>(MSG_CLOSING_CD_R_SESSION));
    char label[16];
    std::snprintf(label, sizeof label, "TOVRA_%03d", discCounter_++);
    const int result = drive_->endWrite(label);
    if ((result & 0xFF) != 0)
        cdAbort(ERROR_CLOSING_CD_R_SESSION, result);
    return true;
}

std::int64_t cdDeviceCommand::Lseek(std::int64_t offset, int origin)
{
    if (reader_ && origin == 0) {
        if (!reader_->seek(offset))
            return -1;
        position_ = offset;
        return offset;
    }
    return position_;
}

// The open span file's length: the image's end is found from it.
std::int64_t cdDeviceCommand::Filelength()
{
    if (reader_) {
        const std::int64_t size = reader_->fileSize();
        if (size >= 0)
            return size;
    }
    return deviceCommand::Filelength();
}

std::int32_t cdDeviceCommand::Read(void* buffer, std::uint32_t length)
{
    if (!reader_)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (total < length) {
        const std::int64_t n = reader_->read(length - total, out + total);
        if (n > 0) {
            total += n;
            position_ += n;
            continue;
        }
        // A file that stops before its length is a damaged disc, not the
        // image's end.
        if (!reader_->atEnd()) {
            readFault_ = true;
            fail(getMessageText(TXT_CD_READ_ERROR));
            raiseSystemError(static_cast<int>(TXT_CD_READ_ERROR));
        }
        // The image goes on in the disc's next file; the last one stays open
        // to be sought in.
        if (fileNumber_ >= lastFile_)
            break;
        reader_->closeFile();
        if (!reader_->openFile(fileNumber_ + 1, nullptr))
            break;
        ++fileNumber_;
    }
    return static_cast<std::int32_t>(total);
}

std::int32_t cdDeviceCommand::Write(const void* buffer, std::uint32_t length)
{
    if (noWrite())
        return static_cast<std::int32_t>(length);
    I_CdDrive& drive = cdDriveOrNull();
    const int written = drive.writeData(buffer, static_cast<int>(length));
    if (written == 0) {
        position_ += length;
        return static_cast<std::int32_t>(length);
    }
    if (written < 0)
        cdAbort(ERROR_WRITE_TO_CD_R_FAILED, written);
    // The disc is full after written bytes: the image closes it, and the
    // rest goes after a span header onto the next disc this device opens.
    position_ += written;
    continuing_ = true;
    return written;
}

void cdDeviceCommand::StartDriveEnumeration(bool writersOnly)
{
    drives_.clear();
    cursor_ = 0;
    const int count = CDRLIB_GetDriveCount();
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<I_CdDrive> drive = CDRLIB_GetNewICdDrive(i);
        if (!drive)
            break;
        const bool writer = drive->isWriter();
        // A drive that did not answer its inquiry is not listed.
        if ((writersOnly && !writer) || (!writer && !drive->isPresent(false)))
            continue;
        DriveInfo info;
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.keys[0], kDriveInfoText, "@CD-R%d", i + 1);
        info.keyCount = 1;
        std::snprintf(info.path, kDriveInfoText, "%s", info.keys[0]);
        const std::string desc = std::string(info.path) + " " + drive->vendorId() + " " + drive->productId();
        std::snprintf(info.desc, kDriveInfoText, "%s", desc.c_str());
        info.type = writer ? 7 : 3;
        drives_.push_back(info);
    }
}

bool cdDeviceCommand::GetNextDrive(DriveInfo& info)
{
    if (cursor_ >= drives_.size())
        return false;
    info = drives_[cursor_++];
    return true;
}

bool cdDeviceCommand::GetDriveInfo(const std::string& name, DriveInfo& info)
{
    if (drives_.empty())
        StartDriveEnumeration(false);
    for (const DriveInfo& drive : drives_) {
        for (std::uint64_t k = 0; k < drive.keyCount; ++k) {
            if (strcasecmp(drive.keys[k], name.c_str()) == 0) {
                info = drive;
                return true;
            }
        }
    }
    return false;
}

void dumpCdDiagnostics(std::ostream& report, ClonePoint*, ClonePoint*)
{
    if (!cdBusy())
        return;
    const std::uint32_t version = CDRLIB_GetVersion();
    report << "CD-R library version " << ((version >> 16) & 0xFF) << "-" << ((version >> 8) & 0xFF) << "-"
           << (version & 0xFF) << "   \n";
    if (cdDeviceCommand* device = cdDeviceInUse(); device != nullptr && device->drive())
        report << device->drive()->vendorId() << " " << device->drive()->productId() << "\n\n";
    char line[100];
    CDRLIB_GetDiagnosticLine(0, line, sizeof line);
    if (line[0] == '\0')
        return;
    report << "CD diagnostic information:\n--------------------------\n";
    for (int n = 0; line[0] != '\0'; CDRLIB_GetDiagnosticLine(++n, line, sizeof line))
        report << line << "\n";
    report << "\n";
}

} // namespace Tovra
