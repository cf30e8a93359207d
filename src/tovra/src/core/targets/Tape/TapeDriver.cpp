#include "tovra/src/core/targets/Tape/TapeDriver.h"

#include "Core/Assert.h"
#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Scsi/AspiServer.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/ImageIoState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kTapeMessages[] = {
    {"MSG_TAPE_HOST_TARGET_UNKNOWN_DEVICE", MSG_TAPE_HOST_TARGET_UNKNOWN_DEVICE, "Host=%i Target=%i Unknown"},
    {"MSG_TAPE_HOST_TARGET", MSG_TAPE_HOST_TARGET, "%s %s"},
    {"ERROR_TAPE_DEVICE_RESET_FAILED", ERROR_TAPE_DEVICE_RESET_FAILED, "DeviceReset failed"},
    {"ERROR_UNKNOWN_COMMAND_XXX", ERROR_UNKNOWN_COMMAND_XXX, "Unknown Command : %d"},
    {"REQ_TAPE_TXT_TIMEOUT_OCCURED_DURING_IO", REQ_TAPE_TXT_TIMEOUT_OCCURED_DURING_IO,
     "A timeout has occured during tape IO, Response?\n Command : %s"},
    {"REQ_TAPE_IO_PROBLEM_TITLE", REQ_TAPE_IO_PROBLEM_TITLE, "Tape IO Problem"},
    {"BUTTONS_ABORT_WAIT_FAIL", BUTTONS_ABORT_WAIT_FAIL, "&Abort||&Wait||&Fail"},
    {"ERROR_TAPE_IO_TIMEOUT", ERROR_TAPE_IO_TIMEOUT, "Tape IO timeout"},
    {"ERROR_TAPE_SCSI_ADAPTOR_FAILURE", ERROR_TAPE_SCSI_ADAPTOR_FAILURE, "Tape Error : SCSI Adaptor failure"},
    {"ERROR_TAPE_SCSI_DEVICE_FAILURE", ERROR_TAPE_SCSI_DEVICE_FAILURE, "Tape Error : SCSI Device failure"},
    {"ERROR_TAPE_WRITE_ERROR", ERROR_TAPE_WRITE_ERROR, "Tape Write Error"},
    {"ERROR_TAPE_READ_ERROR", ERROR_TAPE_READ_ERROR, "Tape Read Error"},
    {"MSG_TAPE_DEVICE_WRITE_PROTECTED", MSG_TAPE_DEVICE_WRITE_PROTECTED, "Device is write protected"},
    {"MSG_TAPE_MEDIA_CHANGED", MSG_TAPE_MEDIA_CHANGED, "Media Changed..."},
    {"MSG_TAPE_INCOMPATIBLE_MEDIUM", MSG_TAPE_INCOMPATIBLE_MEDIUM, "Incompatible Medium"},
    {"MSG_TAPE_LENGTH_ERROR", MSG_TAPE_LENGTH_ERROR, "Tape Length Error"},
    {"MSG_TAPE_MEDIUM_NOT_PRESENT", MSG_TAPE_MEDIUM_NOT_PRESENT, "Medium not present"},
    {"ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM", ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM,
     "Read/Write past end of medium, Spanning is not supported on Tape Drives"},
    {"MSG_TAPE_ERROR_RECOVERED", MSG_TAPE_ERROR_RECOVERED, "Tape Error Recovered %i"},
    {"ERROR_TAPE_HARDWARE_DETECTED_INTERNAL_ERR", ERROR_TAPE_HARDWARE_DETECTED_INTERNAL_ERR,
     "Hardware detected internal error"},
    {"REQ_TAPE_TXT_UNHANDLED_CONDITION_OCCURED", REQ_TAPE_TXT_UNHANDLED_CONDITION_OCCURED,
     "An unhandled condition has occured, ignore it?"},
    {"REQ_TAPE_IGNORE_TITLE", REQ_TAPE_IGNORE_TITLE, "Ignore"},
    {"ERROR_TAPE_CMD_FAILED", ERROR_TAPE_CMD_FAILED,
     "CMD '%s' Failed\nsensekey = %02X, code = %02X, qualifier = %02X"},
    {"IO_MSG_TAPE_TITLE", IO_MSG_TAPE_TITLE, "Tape"},
    {"IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION", IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, "Waiting For Reservation"},
    {"REQ_TAPE_TXT_CANNOT_RESERVE_DEVICE", REQ_TAPE_TXT_CANNOT_RESERVE_DEVICE, "Cannot reserve device, shall I reset it?"},
    {"REQ_TAPE_RESET_TITLE", REQ_TAPE_RESET_TITLE, "Reset Device"},
    {"BUTTONS_NO_RESET", BUTTONS_NO_RESET, "&No||&Reset"},
    {"MSG_TAPE_WAITING_FOR_RESPONSE", MSG_TAPE_WAITING_FOR_RESPONSE,
     "Waiting for tape drive to become ready. Please ensure media is inserted."},
    {"IO_MSG_TAPE_TXT_LOADING_TAPE", IO_MSG_TAPE_TXT_LOADING_TAPE, "Loading tape"},
    {"IO_MSG_TAPE_TXT_REWINDING_TAPE", IO_MSG_TAPE_TXT_REWINDING_TAPE, "Rewinding tape"},
    {"ERROR_TAPE_UNABLE_TO_CONFIGURE", ERROR_TAPE_UNABLE_TO_CONFIGURE,
     "Unable to configure the tape unit for use. Try altering the blocklength, speed or buffering options."},
    {"TXT_TAPE_BUFFERSIZE", TXT_TAPE_BUFFERSIZE, "Requested Buffersize Unavailable, using :"},
    {"REQ_TAPE_TITLE_BSIZE", REQ_TAPE_TITLE_BSIZE, "Blocksize Unavailable"},
    {"BUTTON_OK", BUTTON_OK, "&OK"},
    {"ERROR_NO_TAPE_DRIVES_FOUND", ERROR_NO_TAPE_DRIVES_FOUND, "No tape drives found"},
    {"ERROR_DEVICE_IS_NOT_PRESENT_OR_RESPONDING", ERROR_DEVICE_IS_NOT_PRESENT_OR_RESPONDING,
     "Device %i is not present or responding"},
    {"ERROR_TAPE_ERRORS_DETECTED", ERROR_TAPE_ERRORS_DETECTED, "Errors were detected (recovered) on %i%% of tape"},
    {"ERROR_COULD_NOT_WRITE_TO_TAPE", ERROR_COULD_NOT_WRITE_TO_TAPE, "Could not write to tape"},
    {"TXT_CD_R_INVALID_DRIVE", TXT_CD_R_INVALID_DRIVE, "Invalid CD/DVD drive specified"},
};
const Utilities::StringTable kTapeMessageTable(kTapeMessages, std::size(kTapeMessages));

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRewind = 0x01;
constexpr std::uint8_t kReadBlockLimits = 0x05;
constexpr std::uint8_t kRead6 = 0x08;
constexpr std::uint8_t kWrite6 = 0x0A;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kModeSelect6 = 0x15;
constexpr std::uint8_t kReserveUnit = 0x16;
constexpr std::uint8_t kReleaseUnit = 0x17;
constexpr std::uint8_t kModeSense6 = 0x1A;
constexpr std::uint8_t kLoadUnload = 0x1B;
constexpr std::uint8_t kDeviceResetCode = 255;
constexpr std::size_t kModeListBytes = 12;
constexpr std::uint32_t kPollMs = 50;

using ErrorPtr = std::shared_ptr<Core::GenericError>;
using AsyncIoPtr = std::shared_ptr<Utilities::AsyncIo>;

struct TapeBuffer {
    AsyncIoPtr pending;
    std::vector<std::uint8_t> data;
    std::uint8_t opcode = 0;
    // Its read found no data (the image ended in the other buffer).
    bool unread = false;
};

std::vector<TapeDeviceEntry>& tapeList()
{
    static std::vector<TapeDeviceEntry> list;
    return list;
}

std::vector<TapeBuffer>& buffers()
{
    static std::vector<TapeBuffer> pool;
    if (pool.empty()) {
        pool.resize(2);
        for (TapeBuffer& buffer : pool)
            buffer.data.assign(kTapeBufferBytes, 0);
    }
    return pool;
}

std::string text(std::uint32_t id)
{
    return getMessageText(id);
}

template <class... Args>
std::string formatted(std::uint32_t id, Args... args)
{
    char buffer[kFormatBufferSize];
    std::snprintf(buffer, sizeof buffer, getMessageText(id).c_str(), args...);
    return buffer;
}

void status(const std::string& message)
{
    tapeInteraction().status(message);
}

void clearStatus()
{
    tapeInteraction().status({});
}

std::uint32_t capacity()
{
    const TapeDriverState& state = tapeDriverState();
    return static_cast<std::uint32_t>(state.blocksPerBuffer) * state.blockLength;
}

std::uint8_t blocksFor(std::uint32_t blockLength)
{
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(kTapeBufferBytes / blockLength, 255));
}

void clearTapeCounters()
{
    TapeDriverState& state = tapeDriverState();
    state.currentBuffer = 0;
    state.bytesUsed = 0;
    state.readCount = 0;
    state.writeCount = 0;
}

const TapeDeviceEntry& entry(int n)
{
    TOVRA_ASSERT(n >= 0 && n < getTapeDeviceCount());
    return tapeList()[static_cast<std::size_t>(n)];
}

AsyncIoPtr issue(int n, const std::uint8_t (&cdb)[6], std::uint32_t length = 0, void* in = nullptr,
                 const void* out = nullptr)
{
    const TapeDeviceEntry& tape = entry(n);
    const auto target = static_cast<std::uint32_t>(tape.targetId);
    const std::uint32_t timeout = getTapeTimeout(cdb[0]);
    if (in != nullptr)
        return tape.adapter->executeScsiCommandAsyncRead(target, 0, 6, cdb, timeout, length, in);
    if (out != nullptr)
        return tape.adapter->executeScsiCommandAsyncWrite(target, 0, 6, cdb, timeout, length, out);
    return tape.adapter->executeScsiCommandAsync(target, 0, 6, cdb, timeout);
}

int askTapeTimeoutAction(std::uint8_t opcode)
{
    return tapeInteraction().requesterText(
        formatted(REQ_TAPE_TXT_TIMEOUT_OCCURED_DURING_IO, tapeCommandName(opcode).c_str()), 2, BUTTONS_ABORT_WAIT_FAIL,
        REQ_TAPE_IO_PROBLEM_TITLE);
}

ErrorPtr TapeWait(const AsyncIoPtr& pending, std::uint8_t opcode)
{
    if (!pending) {
        DebugPrintf("TapeWait: Nothing pending on the IO so return.\n");
        return {};
    }
    if (!pending->isComplete()) {
        const std::uint32_t timeout = getTapeTimeout(opcode);
        DebugPrintf("TapeWait: Waiting for pending IO (%d) for %d milliseconds\n", opcode, static_cast<int>(timeout));
        auto started = std::chrono::steady_clock::now();
        while (!pending->isComplete()) {
            pending->wait(kPollMs);
            if (pending->isComplete())
                break;
            const auto waited = std::chrono::steady_clock::now() - started;
            if (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() > timeout) {
                DebugPrintf("TapeWait: Waited long enough. Ask user what they want to do\n");
                const int answer = askTapeTimeoutAction(opcode);
                if (answer != 1) {
                    DebugPrintf("TapeWait: Fail the operation.\n");
                    pending->abort();
                    if (answer == 0) {
                        DebugPrintf("TapeWait: Chose to abort\n");
                        raiseSystemError(static_cast<int>(ERROR_TAPE_IO_TIMEOUT));
                    }
                }
                started = std::chrono::steady_clock::now();
            }
        }
    }
    clearStatus();
    ErrorPtr result = pending->getResult(nullptr);
    DebugPrintf("TapeWait: Return IO result (%s).\n", result ? "Error" : "Success");
    return result;
}

bool unhandledCondition(std::uint8_t opcode, std::uint32_t key, std::uint32_t asc, std::uint32_t ascq)
{
    TapeDriverState& state = tapeDriverState();
    if (state.ignoreConditions)
        return false;
    if (!state.conditionSeen) {
        state.conditionSeen = true;
        return false;
    }
    if (engineRunFlags().sureMode)
        return false;
    const int answer = tapeInteraction().requesterMsg(REQ_TAPE_TXT_UNHANDLED_CONDITION_OCCURED, 1, BUTTONS_YES_NO,
                                                      REQ_TAPE_IGNORE_TITLE);
    if (answer != 0) {
        const std::string name = tapeCommandName(opcode);
        raiseSystemError(static_cast<int>(ERROR_TAPE_CMD_FAILED), name.c_str(), static_cast<unsigned>(key),
                         static_cast<unsigned>(asc), static_cast<unsigned>(ascq));
    }
    state.ignoreConditions = true;
    return false;
}

bool scsiStatus(const Disk::ErrorScsi& scsi)
{
    TapeDriverState& state = tapeDriverState();
    if (scsi.getHostAdapterStatus() == 0x48)
        return true;
    if (scsi.getHostAdapterStatus() != 0)
        raiseSystemError(static_cast<int>(ERROR_TAPE_SCSI_ADAPTOR_FAILURE));
    if (scsi.getTargetStatus() == 8)
        return false;
    if (scsi.getTargetStatus() != 2)
        raiseSystemError(static_cast<int>(ERROR_TAPE_SCSI_DEVICE_FAILURE));
    const std::uint8_t opcode = scsi.getCdbLength() > 0 ? scsi.getCdb()[0] : 0;
    const std::uint8_t* sense = scsi.getSense();
    const std::size_t senseLength = scsi.getSenseLength();
    if (senseLength <= 2 || ((sense[0] & 0x7F) != 0x70 && (sense[0] & 0x7F) != 0x71))
        return unhandledCondition(opcode, 0xFF, 0xFF, 0xFF);
    const std::uint32_t key = sense[2] & 0x0F;
    std::uint32_t asc = 0xFF;
    std::uint32_t ascq = 0xFF;
    if (senseLength >= 14) {
        asc = sense[12];
        ascq = sense[13];
        switch (asc) {
        case 0x03:
        case 0x0C:
            raiseSystemError(static_cast<int>(ERROR_TAPE_WRITE_ERROR));
        case 0x11:
            raiseSystemError(static_cast<int>(ERROR_TAPE_READ_ERROR));
        case 0x20:
            if (ascq == 0) {
                state.notSupported = true;
                return false;
            }
            break;
        case 0x27:
            if (ascq == 0) {
                status(text(MSG_TAPE_DEVICE_WRITE_PROTECTED));
                state.writeProtected = true;
            }
            break;
        case 0x28:
            if (ascq == 0)
                status(text(MSG_TAPE_MEDIA_CHANGED));
            break;
        case 0x30:
        case 0x31:
            status(text(MSG_TAPE_INCOMPATIBLE_MEDIUM));
            state.mediumIncompatible = true;
            break;
        case 0x34:
            status(text(MSG_TAPE_LENGTH_ERROR));
            break;
        case 0x3A:
            status(text(MSG_TAPE_MEDIUM_NOT_PRESENT));
            break;
        case 0x3B:
            raiseSystemError(static_cast<int>(ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM));
        default:
            break;
        }
    }
    switch (key) {
    case 0x00:
        // A read stopped short by a filemark, the end of the medium or a
        // block of another length has not filled the buffer.
        if (opcode == kRead6 && (sense[2] & 0xE0) != 0)
            return false;
        state.lastError.reset();
        return true;
    case 0x01:
        ++state.recoveredErrors;
        status(formatted(MSG_TAPE_ERROR_RECOVERED, state.recoveredErrors));
        state.lastError.reset();
        return true;
    case 0x02:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
        return false;
    case 0x04:
        raiseSystemError(static_cast<int>(ERROR_TAPE_HARDWARE_DETECTED_INTERNAL_ERR));
    case 0x0D:
        raiseSystemError(static_cast<int>(ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM));
    default:
        return unhandledCondition(opcode, key, asc, ascq);
    }
}

bool TapeStatus(const ErrorPtr& result)
{
    TapeDriverState& state = tapeDriverState();
    state.lastError.reset();
    state.writeProtected = false;
    state.mediumIncompatible = false;
    if (!result)
        return true;
    state.lastError = result;
    if (const auto* aspi = dynamic_cast<const Disk::ErrorAspi*>(result.get())) {
        if (aspi->getStatus() == 2 || aspi->getStatus() == 3)
            return false;
        raiseInternalError(32003, "Invalid ASPI Request");
    }
    if (const auto* scsi = dynamic_cast<const Disk::ErrorScsi*>(result.get()))
        return scsiStatus(*scsi);
    throw Core::XRuntimeGeneric(TOVRA_HERE, result);
}

// Issues the command and waits for it.
bool command(int n, const std::uint8_t (&cdb)[6], std::uint32_t length = 0, void* in = nullptr,
             const void* out = nullptr)
{
    return TapeStatus(TapeWait(issue(n, cdb, length, in, out), cdb[0]));
}

// Waits for the buffer's pending transfer and drops it.
bool settle(TapeBuffer& buffer)
{
    AsyncIoPtr pending = std::move(buffer.pending);
    buffer.pending.reset();
    return TapeStatus(TapeWait(pending, buffer.opcode));
}

void startTransfer(int n, TapeBuffer& buffer, std::uint8_t opcode)
{
    const std::uint8_t cdb[6] = {opcode, 0x01, 0, 0, tapeDriverState().blocksPerBuffer, 0};
    buffer.opcode = opcode;
    buffer.unread = false;
    if (opcode == kRead6)
        buffer.pending = issue(n, cdb, capacity(), buffer.data.data());
    else
        buffer.pending = issue(n, cdb, capacity(), nullptr, buffer.data.data());
}

void WaitForTape(int n, std::uint32_t messageId)
{
    TapeDriverState& state = tapeDriverState();
    TapeInteraction& ui = tapeInteraction();
    userInterrupt();
    ui.ioMessage(IO_MSG_TAPE_TITLE, messageId, 0);
    // A Control-C during the wait closes the window on its way out.
    struct WindowCloser {
        TapeInteraction& ui;
        std::uint32_t messageId;
        bool open = true;
        void close()
        {
            if (std::exchange(open, false))
                ui.ioMessage(IO_MSG_TAPE_TITLE, messageId, 2);
        }
        ~WindowCloser() { close(); }
    } window{ui, messageId};
    bool incompatible = false;
    while (!TapeReady(n)) {
        if ((incompatible = state.mediumIncompatible))
            break;
        ui.ioMessage(IO_MSG_TAPE_TITLE, messageId, 1);
        ui.delay(200);
        userInterrupt();
    }
    window.close();
    if (incompatible)
        ui.showError(text(MSG_TAPE_INCOMPATIBLE_MEDIUM));
    clearStatus();
}

bool WaitForReservation(int n)
{
    TapeInteraction& ui = tapeInteraction();
    ui.ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 0);
    bool reserved = false;
    while (!(reserved = Reserve(n))) {
        ui.ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 1);
        ui.delay(200);
        if (ui.escapePressed())
            break;
    }
    ui.ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 2);
    return reserved;
}

bool ReadBlockLimits(int n)
{
    TapeDriverState& state = tapeDriverState();
    std::uint8_t data[6] = {};
    const std::uint8_t cdb[6] = {kReadBlockLimits, 0, 0, 0, 0, 0};
    const std::uint32_t requested = imageIoOptions().tapeBlockBytes;
    std::uint32_t maximum = 0;
    std::uint32_t minimum = 0;
    if (command(n, cdb, sizeof data, data)) {
        maximum = (std::uint32_t{data[1]} << 16) | (std::uint32_t{data[2]} << 8) | data[3];
        minimum = (std::uint32_t{data[4]} << 8) | data[5];
    } else if (state.notSupported) {
        minimum = 1;
        maximum = requested;
    } else {
        return false;
    }
    if (maximum == 0)
        maximum = std::max(minimum, requested);
    state.blockLength = minimum == maximum ? minimum : std::clamp(requested, minimum, maximum);
    if (state.blockLength == 0)
        state.blockLength = 512;
    state.blocksPerBuffer = blocksFor(state.blockLength);
    return true;
}

bool ModeSense(int n, std::uint8_t (&list)[kModeListBytes])
{
    std::uint8_t data[kModeListBytes] = {};
    const std::uint8_t cdb[6] = {kModeSense6, 0, 0, 0, static_cast<std::uint8_t>(kModeListBytes), 0};
    const bool good = command(n, cdb, sizeof data, data);
    std::memcpy(list, data, kModeListBytes);
    return good;
}

bool ModeSelect(int n, const std::uint8_t (&sensed)[kModeListBytes])
{
    TapeDriverState& state = tapeDriverState();
    std::uint8_t list[kModeListBytes];
    std::memcpy(list, sensed, kModeListBytes);
    if (!state.keepModeDataLength)
        list[0] = 0;
    list[1] = 0;
    std::uint8_t& mode = engineRunFlags().tapeBufferMode;
    if (mode == 0xFF)
        mode = 1;
    list[2] = static_cast<std::uint8_t>(mode * 16 + (imageIoOptions().tapeSpeed & 0x0F));
    const std::uint32_t reported = (std::uint32_t{sensed[9]} << 16) | (std::uint32_t{sensed[10]} << 8) | sensed[11];
    if (!imageIoOptions().tapeBlockGiven && reported != 0) {
        state.blockLength = reported;
        state.blocksPerBuffer = blocksFor(reported);
    }
    list[9] = static_cast<std::uint8_t>(state.blockLength >> 16);
    list[10] = static_cast<std::uint8_t>(state.blockLength >> 8);
    list[11] = static_cast<std::uint8_t>(state.blockLength);
    const std::uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, static_cast<std::uint8_t>(kModeListBytes), 0};
    return command(n, cdb, sizeof list, nullptr, list);
}

bool configure(int n)
{
    std::uint8_t list[kModeListBytes] = {};
    ModeSense(n, list);
    return ModeSelect(n, list);
}

// The drive rejected byte 0 of the mode parameter list.
bool rejectedModeDataLength()
{
    const auto* scsi = dynamic_cast<const Disk::ErrorScsi*>(tapeDriverState().lastError.get());
    if (scsi == nullptr || scsi->getSenseLength() < 18)
        return false;
    const std::uint8_t* sense = scsi->getSense();
    return (sense[2] & 0x0F) == 5 && (sense[15] & 0xC0) == 0x80 && sense[16] == 0 && sense[17] == 0;
}

void configureMode(int n)
{
    TapeDriverState& state = tapeDriverState();
    if (configure(n))
        return;
    if (state.keepModeDataLength || rejectedModeDataLength()) {
        state.keepModeDataLength = true;
        if (configure(n))
            return;
    }
    std::uint32_t candidate = state.blockLength;
    while (candidate >= 1024) {
        candidate -= 512;
        state.blockLength = candidate;
        state.blocksPerBuffer = blocksFor(candidate);
        if (configure(n)) {
            state.blocksPerBuffer = blocksFor(state.blockLength);
            return;
        }
    }
    raiseSystemError(static_cast<int>(ERROR_TAPE_UNABLE_TO_CONFIGURE));
}

bool FillBuffer(int n)
{
    TapeDriverState& state = tapeDriverState();
    for (int i = 0; i < 2; ++i) {
        TapeBuffer& buffer = buffers()[static_cast<std::size_t>(i)];
        startTransfer(n, buffer, kRead6);
        if (settle(buffer))
            continue;
        // An image within one buffer: the end of the data is met only when
        // bytes beyond it are wanted.
        if (i == 0)
            return false;
        buffer.unread = true;
    }
    state.readCount += 2;
    return true;
}

void defaultStatus(const std::string& message)
{
    if (!message.empty())
        showStatusOrConsole(message.c_str());
}

void defaultShowError(const std::string& message)
{
    showErrorText(message.c_str());
}

int defaultRequesterText(const std::string&, int presetAnswer, std::uint32_t, std::uint32_t)
{
    return presetAnswer;
}

int defaultRequesterMsg(std::uint32_t textId, int presetAnswer, std::uint32_t buttonsId, std::uint32_t titleId)
{
    return getQuestionCallback().requesterMsg(textId, presetAnswer, buttonsId, titleId);
}

// Without a window the status line carries the title and the text.
void defaultIoMessage(std::uint32_t titleId, std::uint32_t textId, int kind)
{
    if (kind == 0)
        defaultStatus(text(titleId) + ": " + text(textId));
    else if (kind == 2)
        defaultStatus({});
}

bool defaultEscapePressed()
{
    return true;
}

void defaultDelay(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

TapeDriverState& tapeDriverState()
{
    static TapeDriverState state;
    return state;
}

TapeInteraction defaultTapeInteraction()
{
    return {defaultRequesterText, defaultRequesterMsg,  defaultStatus,   defaultShowError,
            defaultEscapePressed, defaultDelay,         defaultIoMessage};
}

TapeInteraction& tapeInteraction()
{
    static TapeInteraction interaction = defaultTapeInteraction();
    return interaction;
}

void CreateTapeDeviceList()
{
    auto* server = dynamic_cast<Disk::AspiServer*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("AspiServer"));
    TOVRA_ASSERT(server != nullptr);
    CreateTapeDeviceList(*server);
}

void CreateTapeDeviceList(Disk::AspiServer& server)
{
    tapeList().clear();
    for (std::size_t i = 0; i < server.getAdapterCount(); ++i) {
        Disk::AspiAdapterRef adapter = server.getAdapter(i);
        if (!adapter)
            continue;
        for (std::size_t j = 0; j < adapter->getTargetCount(); ++j) {
            std::uint8_t type = 0;
            if (!adapter->getDeviceType(static_cast<std::uint32_t>(j), 0, type) && type == 1)
                AddTapeDevice(adapter, i, j);
        }
    }
}

void AddTapeDevice(const Disk::AspiAdapterRef& adapter, std::uint64_t adapterNumber, std::uint64_t targetId)
{
    std::uint8_t data[36] = {};
    const std::uint8_t cdb[6] = {kInquiry, 0, 0, 0, 0x24, 0};
    TapeDeviceEntry tape{adapter, adapterNumber, targetId, {}};
    const ErrorPtr error = adapter->executeScsiCommandSyncRead(static_cast<std::uint32_t>(targetId), 0, 6, cdb,
                                                               getTapeTimeout(kInquiry), sizeof data, data);
    auto trimmed = [&](std::size_t from, std::size_t length) {
        std::string field(reinterpret_cast<const char*>(data) + from, length);
        field.erase(std::find(field.begin(), field.end(), '\0'), field.end());
        while (!field.empty() && field.back() == ' ')
            field.pop_back();
        return field;
    };
    if (!error)
        tape.description = formatted(MSG_TAPE_HOST_TARGET, trimmed(8, 8).c_str(), trimmed(16, 16).c_str());
    else
        tape.description = formatted(MSG_TAPE_HOST_TARGET_UNKNOWN_DEVICE, static_cast<int>(adapterNumber),
                                     static_cast<int>(targetId));
    tapeList().push_back(std::move(tape));
}

int getTapeDeviceCount()
{
    return static_cast<int>(tapeList().size());
}

const TapeDeviceEntry& getTapeDevice(int n)
{
    return entry(n);
}

const std::string& getTapeDescription(int n)
{
    return entry(n).description;
}

std::uint32_t getTapeTimeout(std::uint8_t opcode)
{
    const Utilities::SettingKey<unsigned int>* key = &Utilities::Keys::kTapeDefaultWait;
    switch (opcode) {
    case kInquiry:
        key = &Utilities::Keys::kTapeInquiryWait;
        break;
    case kTestUnitReady:
        key = &Utilities::Keys::kTapeTestUnitReadyWait;
        break;
    case kRead6:
    case kWrite6:
        key = &Utilities::Keys::kTapeReadWriteWait;
        break;
    case kRewind:
        key = &Utilities::Keys::kTapeRewindWait;
        break;
    case kLoadUnload:
        key = &Utilities::Keys::kTapeLoadUnloadWait;
        break;
    default:
        break;
    }
    unsigned int seconds = key->defaultValue();
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (settings)
        seconds = settings.get(*key);
    return seconds * 1000;
}

std::string tapeCommandName(std::uint8_t opcode)
{
    switch (opcode) {
    case kTestUnitReady: return "TEST_UNIT_READY";
    case kRewind: return "REWIND";
    case kReadBlockLimits: return "READ_BLOCK_LIMITS";
    case kRead6: return "READ_6";
    case kWrite6: return "WRITE_6";
    case kInquiry: return "INQUIRY";
    case kModeSelect6: return "MODE_SELECT_6";
    case kReserveUnit: return "RESERVE_UNIT";
    case kReleaseUnit: return "RELEASE_UNIT";
    case kModeSense6: return "MODE_SENSE_6";
    case kLoadUnload: return "LOAD_UNLOAD";
    default: raiseSystemError(static_cast<int>(ERROR_UNKNOWN_COMMAND_XXX), static_cast<int>(opcode));
    }
}

bool Reserve(int n)
{
    const std::uint8_t cdb[6] = {kReserveUnit, 0, 0, 0, 0, 0};
    return command(n, cdb) || tapeDriverState().notSupported;
}

bool Release(int n)
{
    const std::uint8_t cdb[6] = {kReleaseUnit, 0, 0, 0, 0, 0};
    return command(n, cdb);
}

bool TapeReady(int n)
{
    const std::uint8_t cdb[6] = {kTestUnitReady, 0, 0, 0, 0, 0};
    return command(n, cdb);
}

bool RewindTape(int n)
{
    // A read ahead still in flight belongs to the data before the rewind.
    for (TapeBuffer& buffer : buffers()) {
        if (buffer.pending && buffer.opcode == kRead6) {
            buffer.pending->wait(0xFFFFFFFFu);
            buffer.pending.reset();
        }
        buffer.unread = false;
    }
    clearTapeCounters();
    const std::uint8_t cdb[6] = {kRewind, 0x01, 0, 0, 0, 0};
    if (!command(n, cdb))
        return false;
    WaitForTape(n, IO_MSG_TAPE_TXT_REWINDING_TAPE);
    return true;
}

void DeviceReset(int n)
{
    const TapeDeviceEntry& tape = entry(n);
    AsyncIoPtr pending = tape.adapter->resetDeviceAsync(static_cast<std::uint32_t>(tape.targetId), 0,
                                                        getTapeTimeout(kDeviceResetCode));
    if (!TapeStatus(TapeWait(pending, kDeviceResetCode)))
        raiseSystemError(static_cast<int>(ERROR_TAPE_DEVICE_RESET_FAILED));
}

bool LoadUnloadTape(int n, bool load)
{
    if (!load && engineRunFlags().tapeEject == 0)
        return RewindTape(n);
    const std::uint8_t cdb[6] = {kLoadUnload, 0x01, 0, 0, static_cast<std::uint8_t>(load ? 1 : 0), 0};
    if (!command(n, cdb))
        return false;
    if (load)
        WaitForTape(n, IO_MSG_TAPE_TXT_LOADING_TAPE);
    return true;
}

bool WriteTapeTest(int n)
{
    TapeDriverState& state = tapeDriverState();
    std::vector<std::uint8_t> block(std::max<std::uint32_t>(state.blockLength, 1), 0x42);
    const std::uint8_t cdb[6] = {kWrite6, 0x01, 0, 0, 1, 0};
    const bool good = command(n, cdb, static_cast<std::uint32_t>(block.size()), nullptr, block.data());
    if (state.writeProtected)
        LoadUnloadTape(n, false);
    return good;
}

bool OpenTape(int n)
{
    TapeDriverState& state = tapeDriverState();
    if (state.opened)
        return RewindTape(n);
    while (!Reserve(n)) {
        if (WaitForReservation(n))
            break;
        if (tapeInteraction().requesterMsg(REQ_TAPE_TXT_CANNOT_RESERVE_DEVICE, 0, BUTTONS_NO_RESET,
                                           REQ_TAPE_RESET_TITLE) != 1)
            return false;
        DeviceReset(n);
    }
    if (!TapeReady(n))
        WaitForTape(n, MSG_TAPE_WAITING_FOR_RESPONSE);
    if (!ReadBlockLimits(n))
        return false;
    if (!LoadUnloadTape(n, true)) {
        LoadUnloadTape(n, false);
        clearStatus();
        return false;
    }
    RewindTape(n);
    configureMode(n);
    const ImageIoOptions& options = imageIoOptions();
    if (options.tapeBlockGiven && state.blockLength < options.tapeBlockBytes) {
        const std::string message = text(TXT_TAPE_BUFFERSIZE) + " " + std::to_string(state.blockLength) + "(k)";
        tapeInteraction().requesterText(message, 0, BUTTON_OK, REQ_TAPE_TITLE_BSIZE);
    }
    state.opened = true;
    clearStatus();
    return true;
}

bool ReadTape(int n, void* destination, std::uint32_t length)
{
    TapeDriverState& state = tapeDriverState();
    auto* out = static_cast<std::uint8_t*>(destination);
    while (true) {
        TapeBuffer& buffer = buffers()[static_cast<std::size_t>(state.currentBuffer)];
        if (buffer.pending && !settle(buffer))
            return false;
        if (state.readCount == 0) {
            if (!FillBuffer(n))
                return false;
        }
        if (buffer.unread)
            return false;
        const std::uint32_t k = std::min(capacity() - state.bytesUsed, length);
        std::memcpy(out, buffer.data.data() + state.bytesUsed, k);
        state.bytesUsed += k;
        out += k;
        length -= k;
        if (state.bytesUsed < capacity())
            return true;
        startTransfer(n, buffer, kRead6);
        ++state.readCount;
        state.bytesUsed = 0;
        state.currentBuffer ^= 1;
        if (length == 0)
            return true;
    }
}

bool WriteTape(int n, const void* source, std::uint32_t length)
{
    TapeDriverState& state = tapeDriverState();
    const auto* in = static_cast<const std::uint8_t*>(source);
    while (true) {
        TapeBuffer& buffer = buffers()[static_cast<std::size_t>(state.currentBuffer)];
        if (buffer.pending) {
            DebugPrintf("IO pending on buffer -> ");
            if (!settle(buffer)) {
                DebugPrintf("ERROR!\n");
                return false;
            }
            DebugPrintf("OK\n");
        }
        const std::uint32_t k = std::min(capacity() - state.bytesUsed, length);
        std::memcpy(buffer.data.data() + state.bytesUsed, in, k);
        state.bytesUsed += k;
        ++state.writeCount;
        DebugPrintf("Desired write:%d  Allowed:%d  Buffer remaining:%d -> ", static_cast<int>(length),
                    static_cast<int>(k), static_cast<int>(capacity() - state.bytesUsed));
        in += k;
        length -= k;
        if (state.bytesUsed < capacity()) {
            DebugPrintf("Buffer not full, not writing yet\n");
            return true;
        }
        DebugPrintf("Buffer full, writing\n");
        startTransfer(n, buffer, kWrite6);
        state.bytesUsed = 0;
        state.currentBuffer ^= 1;
        if (length == 0)
            return true;
        DebugPrintf("Didn't write everything desired. Writing remainder.\n");
    }
}

bool FlushBuffer(int n)
{
    TapeDriverState& state = tapeDriverState();
    DebugPrintf("\n\nFlushing Tape buffer\n");
    bool good = true;
    if (state.writeCount == 0) {
        DebugPrintf("Nothing has been written out at all, returning.\n");
    } else if (state.bytesUsed == 0) {
        DebugPrintf("Nothing in the buffer, returning.\n");
    } else {
        TapeBuffer& buffer = buffers()[static_cast<std::size_t>(state.currentBuffer)];
        if (buffer.pending) {
            DebugPrintf("Buffer %d has IO pending. Waiting.", state.currentBuffer);
            if (!settle(buffer)) {
                DebugPrintf("Error after waiting. Returning 0 (Failure).\n");
                return false;
            }
            DebugPrintf("Finished.\n");
        }
        std::fill(buffer.data.begin() + state.bytesUsed, buffer.data.begin() + capacity(), std::uint8_t{0});
        DebugPrintf("Bytes in buffer:%d   Buffer size:%d\n", static_cast<int>(state.bytesUsed),
                    static_cast<int>(capacity()));
        DebugPrintf("Physically writing out buffer to tape.\n");
        startTransfer(n, buffer, kWrite6);
        DebugPrintf("Waiting after executing physical write to tape.\n");
        good = settle(buffer);
        DebugPrintf("End FlushBuffer()\n");
    }
    // The other buffer's write may still be in flight: its result counts too
    // (a read ahead there is no part of what was written).
    TapeBuffer& other = buffers()[static_cast<std::size_t>(state.currentBuffer ^ 1)];
    if (other.pending && other.opcode == kWrite6 && !settle(other))
        good = false;
    return good;
}

void releaseTapeBuffers()
{
    std::vector<TapeBuffer>& pool = buffers();
    for (TapeBuffer& buffer : pool) {
        if (buffer.pending) {
            buffer.pending->wait(0xFFFFFFFFu);
            buffer.pending.reset();
        }
    }
    pool.clear();
}

void resetTapeState()
{
    if (tapeList().empty())
        return;
    clearTapeCounters();
    releaseTapeBuffers();
    tapeDriverState().recoveredErrors = 0;
}

void TapeDetails(std::ostream& report)
{
    TapeDriverState& state = tapeDriverState();
    if (!state.lastError)
        return;
    report << "Tape Error Details\n\n";
    state.lastError->write(report);
    report << "\n";
    state.lastError.reset();
}

void clearTapeDriver()
{
    releaseTapeBuffers();
    tapeList().clear();
    tapeDriverState() = TapeDriverState{};
}

} // namespace Tovra
