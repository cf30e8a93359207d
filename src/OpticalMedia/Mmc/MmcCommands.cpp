#include "OpticalMedia/Mmc/MmcCommands.h"

#include "OpticalMedia/CdLibrary/CdLibraryState.h"

#include "Core/ByteOrder.h"
#include "Platform/DiskIo.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Thread.h"
#include "Platform/Time.h"
#include "Platform/VolumeDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Tovra::Mmc {

namespace {

constexpr std::size_t kRequestBytes = 80;
constexpr DWORD kSenseOffset = 56;

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Counts tries and time of one retry loop.
class RetryBudget {
public:
    explicit RetryBudget(const RetryPolicy& policy) : mPolicy(policy), mStart(GetTickCount64()) {}
    // Pauses before the next try; false when the loop must give up.
    bool another()
    {
        if (++mTries >= mPolicy.maxTries || GetTickCount64() - mStart >= mPolicy.maxMs)
            return false;
        Sleep(mPolicy.pauseMs);
        return true;
    }

private:
    RetryPolicy mPolicy;
    ULONGLONG mStart;
    unsigned mTries = 0;
};

bool isBecomingReady(std::uint16_t code)
{
    return code == 0x0401 || code == 0x0404 || code == 0x0407 || code == 0x0408;
}

bool request(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs, BYTE dataIn, DWORD length, void* data)
{
    std::memset(sense, 0, kSenseBytes);
    sense[0] = 0x70;
    sense[2] = 4;
    if (!openDrive(n))
        return false;
    alignas(8) BYTE buffer[kRequestBytes] = {};
    SCSI_PASS_THROUGH_DIRECT spt{};
    spt.Length = sizeof(SCSI_PASS_THROUGH);
    spt.CdbLength = cdb.length();
    spt.SenseInfoLength = kSenseBytes;
    spt.DataIn = dataIn;
    spt.DataTransferLength = data != nullptr ? length : 0;
    spt.TimeOutValue = (timeoutMs + 999) / 1000;
    spt.DataBuffer = data != nullptr ? data : nullptr;
    spt.SenseInfoOffset = kSenseOffset;
    std::memcpy(spt.Cdb, cdb.data(), cdb.length());
    std::memcpy(buffer, &spt, sizeof spt);
    DWORD returned = 0;
    const DWORD code = data != nullptr ? IOCTL_SCSI_PASS_THROUGH_DIRECT : IOCTL_SCSI_PASS_THROUGH;
    if (!DeviceIoControl(cdLibraryState().driveHandle, code, buffer, kRequestBytes, buffer, kRequestBytes, &returned,
                         nullptr)) {
        cdLog(" TIMEOUT");
        return false;
    }
    const BYTE status = buffer[offsetof(SCSI_PASS_THROUGH, ScsiStatus)];
    const BYTE senseLength = std::min<BYTE>(buffer[offsetof(SCSI_PASS_THROUGH, SenseInfoLength)], kSenseBytes);
    std::memcpy(sense, buffer + kSenseOffset, senseLength);
    if (status == 0)
        cdLog(" OK ");
    else
        cdLog(" " + std::to_string(status) + " ");
    return status == 0;
}

// The data forms wait for the drive when it failed without sense data.
bool waitingRequest(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs, BYTE dataIn, DWORD length,
                    void* data)
{
    const bool done = dataIn == SCSI_IOCTL_DATA_IN ? executeCommandIn(n, cdb, sense, timeoutMs, length, data)
                                                   : executeCommandOut(n, cdb, sense, timeoutMs, length, data);
    if (done)
        return true;
    if (sense[0] == 0)
        waitUntilReady(n);
    return false;
}

CommandBlock testUnitReady()
{
    return CommandBlock().byte(0x00).byte(0).byte(0).byte(0).byte(0).byte(0);
}

// Resends a command while the drive answers unit attention, within bounds.
bool sendResendingOnAttention(int n, const CommandBlock& cdb, DWORD timeoutMs)
{
    RetryBudget budget(retryLimits().resend);
    for (;;) {
        SenseData sense;
        if (executeCommand(n, cdb, sense, timeoutMs))
            return true;
        if (senseKey(sense) != 6 || !budget.another())
            return false;
    }
}

}

RetryLimits& retryLimits()
{
    static RetryLimits limits;
    return limits;
}

CommandBlock& CommandBlock::byte(BYTE value)
{
    if (mLength < 12)
        mBytes[mLength++] = value;
    return *this;
}

CommandBlock& CommandBlock::be16(std::uint16_t value)
{
    return byte(static_cast<BYTE>(value >> 8)).byte(static_cast<BYTE>(value));
}

CommandBlock& CommandBlock::be32(std::uint32_t value)
{
    return be16(static_cast<std::uint16_t>(value >> 16)).be16(static_cast<std::uint16_t>(value));
}

bool openDrive(int n)
{
    CdLibraryState& state = cdLibraryState();
    if (state.driveHandle != nullptr && state.driveIndex == n)
        return true;
    closeDrive();
    const std::u16string name = u"\\\\.\\CdRom" + [&] {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    }();
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    state.driveHandle = handle;
    state.driveIndex = n;
    return true;
}

void closeDrive()
{
    CdLibraryState& state = cdLibraryState();
    if (state.driveHandle == nullptr)
        return;
    DWORD returned = 0;
    if (state.volumeLocked)
        DeviceIoControl(state.driveHandle, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(state.driveHandle);
    state.driveHandle = nullptr;
    state.driveIndex = -1;
    state.volumeLocked = false;
}

bool lockVolume()
{
    CdLibraryState& state = cdLibraryState();
    if (!state.volumeLocked && state.driveHandle != nullptr) {
        DWORD returned = 0;
        state.volumeLocked =
            DeviceIoControl(state.driveHandle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE;
    }
    return true;
}

bool executeCommand(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs)
{
    return request(n, cdb, sense, timeoutMs, SCSI_IOCTL_DATA_UNSPECIFIED, 0, nullptr);
}

bool executeCommandIn(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs, DWORD length, void* data)
{
    return request(n, cdb, sense, timeoutMs, SCSI_IOCTL_DATA_IN, length, data);
}

bool executeCommandOut(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs, DWORD length,
                       const void* data)
{
    return request(n, cdb, sense, timeoutMs, SCSI_IOCTL_DATA_OUT, length, const_cast<void*>(data));
}

int senseKey(const SenseData& sense)
{
    const BYTE response = sense[0] & 0x7F;
    if (response == 0)
        return 0;
    if (response == 0x70 || response == 0x71)
        return sense[2] & 0x0F;
    if (response == 0x72 || response == 0x73)
        return sense[1] & 0x0F;
    return 5;
}

std::uint16_t senseCode(const SenseData& sense)
{
    const BYTE response = sense[0] & 0x7F;
    if (response == 0x70 || response == 0x71)
        return Core::loadBigEndian16(sense + 12);
    if (response == 0x72 || response == 0x73)
        return Core::loadBigEndian16(sense + 2);
    return 0;
}

void senseProgress(const SenseData& sense, int& key, std::uint16_t& code, std::uint32_t& progress)
{
    key = senseKey(sense);
    code = senseCode(sense);
    progress = 0;
    const BYTE response = sense[0] & 0x7F;
    if (response == 0x70 || response == 0x71) {
        if (sense[15] & 0x80)
            progress = (std::uint32_t{sense[15] & 0x7Fu} << 16) | (std::uint32_t{sense[16]} << 8) | sense[17];
    } else if (response == 0x72 || response == 0x73) {
        // Descriptors from byte 8, within the additional length and the buffer.
        const std::size_t end = std::min<std::size_t>(8 + sense[7], kSenseBytes);
        std::size_t at = 8;
        while (at + 1 < end) {
            if (sense[at] == 2) {
                if (at + 6 < kSenseBytes)
                    progress = (std::uint32_t{sense[at + 4] & 0x7Fu} << 16) | (std::uint32_t{sense[at + 5]} << 8) |
                               sense[at + 6];
                break;
            }
            at += std::size_t{sense[at + 1]} + 2;
        }
    } else if (response != 0) {
        key = 5;
        code = 0;
    }
}

CdResult readyState(int n)
{
    SenseData sense;
    if (executeCommand(n, testUnitReady(), sense, 5000)) {
        MediaStatus status;
        if (!readMediaStatus(n, status))
            return Error;
        if (status.blank)
            return Ok;
        return status.formattable || status.eraseable ? NotBlank : Error;
    }
    const int key = senseKey(sense);
    const std::uint16_t code = senseCode(sense);
    if (key == 0)
        return Ok;
    if (key == 2) {
        if (code == 0x0401 || code == 0x0407 || code == 0x0408)
            return Busy;
        if (code == 0x0404)
            return InProgress;
        if (code >= 0x3A00 && code <= 0x3A02)
            return NoMedium;
        return Error;
    }
    if (key == 6 && code == 0x2800)
        return Busy;
    return Error;
}

bool waitUntilReady(int n)
{
    RetryBudget budget(retryLimits().ready);
    for (;;) {
        SenseData sense;
        if (executeCommand(n, testUnitReady(), sense, 5000))
            return true;
        const int key = senseKey(sense);
        const bool waiting = key == 0 || ((key == 2 || key == 6) && isBecomingReady(senseCode(sense)));
        if (!waiting || !budget.another())
            return false;
    }
}

CdResult readProgress(int n, int* percent)
{
    SenseData sense;
    if (executeCommand(n, testUnitReady(), sense, 5000)) {
        if (percent != nullptr)
            *percent = 100;
        return Ok;
    }
    int key = 0;
    std::uint16_t code = 0;
    std::uint32_t progress = 0;
    senseProgress(sense, key, code, progress);
    if (key == 2 && (code == 0x0404 || code == 0x0407 || code == 0x0408)) {
        if (percent != nullptr)
            *percent = static_cast<int>(progress / 655.36);
        return InProgress;
    }
    return Failed;
}

bool closeSession(int n, CdProgressFn callback)
{
    const CommandBlock cdb =
        CommandBlock().byte(0x5B).byte(0x01).byte(0x02).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0);
    if (!sendResendingOnAttention(n, cdb, 5000))
        return false;
    RetryBudget budget(retryLimits().longOperation);
    for (;;) {
        int percent = 0;
        const CdResult result = readProgress(n, &percent);
        if (result == Ok)
            return true;
        if (result != InProgress)
            return false;
        if (callback != nullptr)
            callback(2, nullptr, static_cast<std::uint64_t>(percent * 655.35), 65535);
        if (!budget.another())
            return false;
    }
}

bool closeTrack(int n, std::uint16_t track)
{
    const CommandBlock cdb =
        CommandBlock().byte(0x5B).byte(0x00).byte(0x01).byte(0).be16(track).byte(0).byte(0).byte(0).byte(0);
    if (!sendResendingOnAttention(n, cdb, 30000))
        return false;
    RetryBudget budget(retryLimits().longOperation);
    for (;;) {
        const CdResult result = readProgress(n, nullptr);
        if (result == Ok)
            return true;
        if (result != InProgress || !budget.another())
            return false;
    }
}

CdResult ejectMedium(int n)
{
    const CommandBlock cdb = CommandBlock().byte(0x1B).byte(0x01).byte(0).byte(0).byte(0x02).byte(0);
    SenseData sense;
    if (executeCommand(n, cdb, sense, 30000))
        return Ok;
    if (senseKey(sense) == 5 && senseCode(sense) == 0x5302) {
        allowMediumRemoval(n);
        if (executeCommand(n, cdb, sense, 30000))
            return Ok;
    }
    return Error;
}

CdResult allowMediumRemoval(int n)
{
    SenseData sense;
    const CommandBlock cdb = CommandBlock().byte(0x1E).byte(0).byte(0).byte(0).byte(0).byte(0);
    return executeCommand(n, cdb, sense, 5000) ? Ok : Error;
}

bool synchronizeCache(int n)
{
    SenseData sense;
    const CommandBlock cdb =
        CommandBlock().byte(0x35).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0);
    return executeCommand(n, cdb, sense, 10000);
}

bool writeBlocks(int n, std::uint32_t address, std::uint16_t count, const void* data, std::uint32_t* invalidAddress)
{
    const CommandBlock cdb = CommandBlock().byte(0x2A).byte(0).be32(address).byte(0).be16(count).byte(0);
    RetryBudget budget(retryLimits().resend);
    for (;;) {
        SenseData sense;
        if (waitingRequest(n, cdb, sense, 60000, SCSI_IOCTL_DATA_OUT, DWORD{count} * 2048, const_cast<void*>(data)))
            return true;
        const int key = senseKey(sense);
        const std::uint16_t code = senseCode(sense);
        if (key == 5 && code == 0x2102) {
            if (invalidAddress != nullptr)
                *invalidAddress = address;
            return false;
        }
        const bool putOff =
            (key == 2 && isBecomingReady(code)) || (key == 6 && (code == 0x2900 || isBecomingReady(code)));
        if (!putOff || !budget.another())
            return false;
    }
}

bool readBlocks(int n, std::uint32_t address, std::uint16_t count, void* buffer)
{
    const CommandBlock cdb = CommandBlock().byte(0x28).byte(0).be32(address).byte(0).be16(count).byte(0);
    SenseData sense;
    return waitingRequest(n, cdb, sense, 20000, SCSI_IOCTL_DATA_IN, DWORD{count} * 2048, buffer);
}

bool reserveTrack(int n, std::uint32_t& size)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CommandBlock cdb =
            CommandBlock().byte(0x53).byte(0).byte(0).byte(0).byte(0).be32(size).byte(0).byte(0).byte(0);
        SenseData sense;
        if (executeCommand(n, cdb, sense, 300000))
            return true;
        if (!(senseKey(sense) == 5 && senseCode(sense) == 0x2400 && size < 298))
            return false;
        size = 298;
    }
    return false;
}

bool readFixedPacketSize(int n, std::uint16_t& size)
{
    BYTE answer[64] = {};
    const CommandBlock cdb = CommandBlock().byte(0x52).byte(0).be32(0).byte(0).byte(0).byte(0x40).byte(0);
    SenseData sense;
    if (!waitingRequest(n, cdb, sense, 5000, SCSI_IOCTL_DATA_IN, sizeof answer, answer))
        return false;
    size = Core::loadBigEndian16(answer + 22);
    return true;
}

namespace Parse {

TrackInformation trackInformation(const BYTE* answer, std::size_t answerLength)
{
    TrackInformation info;
    if (answerLength < 28)
        return info;
    info.trackStart = Core::loadBigEndian32(answer + 8);
    info.nextWritableValid = (answer[7] & 0x01) != 0;
    info.nextWritable = Core::loadBigEndian32(answer + 12);
    info.freeBlocks = Core::loadBigEndian32(answer + 16);
    info.fixedPacketSize = Core::loadBigEndian32(answer + 20);
    info.trackSize = Core::loadBigEndian32(answer + 24);
    return info;
}

bool configurationFeature(const BYTE* answer, std::size_t answerLength, std::uint16_t feature, std::size_t bufferSize,
                          BYTE* buffer, std::uint16_t& profile)
{
    if (answerLength < 8)
        return false;
    profile = Core::loadBigEndian16(answer + 6);
    if (answerLength < 12 || Core::loadBigEndian16(answer + 8) != feature)
        return false;
    const std::size_t length = std::size_t{answer[11]} + 4;
    if (length > bufferSize || 8 + length > answerLength)
        return false;
    std::memcpy(buffer, answer + 8, length);
    return true;
}

std::uint32_t formatCapacity(const BYTE* answer, std::size_t answerLength, int* formatType, bool& useTrackInfo)
{
    useTrackInfo = false;
    if (answerLength < 4 || answer[3] == 0) {
        useTrackInfo = true;
        return 0;
    }
    const std::size_t listLength = answer[3];
    if (listLength % 8 != 0 || 4 + listLength > answerLength)
        return 0;
    const std::size_t descriptors = listLength / 8;
    const std::uint32_t currentBlocks = Core::loadBigEndian32(answer + 4);
    const BYTE currentType = answer[8] & 0x03;
    if (formatType == nullptr && (currentType == 1 || currentType == 2 || (currentType == 3 && descriptors == 1)))
        return currentBlocks;
    std::uint32_t largest = 0;
    for (std::size_t i = 1; i < descriptors; ++i) {
        const BYTE* d = answer + 4 + 8 * i;
        const std::uint32_t blocks = Core::loadBigEndian32(d);
        const int type = d[4] >> 2;
        if (formatType != nullptr) {
            if (*formatType < 0 && blocks != 0)
                *formatType = type;
            if (type == *formatType && blocks != 0)
                return blocks;
        }
        largest = std::max(largest, blocks);
    }
    if (formatType != nullptr && *formatType > 0)
        return 0;
    return largest;
}

}

bool readTrackInformation(int n, bool byAddress, std::uint32_t& freeBlocks, std::uint32_t* address,
                          std::uint32_t* nextWritable)
{
    RetryBudget budget(retryLimits().resend);
    for (;;) {
        BYTE answer[64] = {};
        SenseData sense;
        const CommandBlock track2 = CommandBlock().byte(0x52).byte(0x01).be32(2).byte(0).byte(0).byte(0x40).byte(0);
        if (!waitingRequest(n, track2, sense, 5000, SCSI_IOCTL_DATA_IN, sizeof answer, answer)) {
            CommandBlock second;
            if (byAddress && (address == nullptr || *address == 0))
                second = CommandBlock().byte(0x52).byte(0x01).be32(0xFF).byte(0).byte(0).byte(0x40).byte(0);
            else
                second = CommandBlock()
                             .byte(0x52)
                             .byte(0x00)
                             .be32(byAddress ? *address : 0)
                             .byte(0)
                             .byte(0)
                             .byte(0x40)
                             .byte(0);
            std::memset(answer, 0, sizeof answer);
            if (!waitingRequest(n, second, sense, 5000, SCSI_IOCTL_DATA_IN, sizeof answer, answer))
                return false;
        }
        const Parse::TrackInformation info = Parse::trackInformation(answer, sizeof answer);
        if (byAddress && address != nullptr && info.trackStart == 0 && *address != 0) {
            const std::uint64_t next = std::uint64_t{info.fixedPacketSize} + info.trackSize;
            if (next <= *address || next - *address > *address || !budget.another())
                return false;
            *address = static_cast<std::uint32_t>(next);
            continue;
        }
        if (nextWritable != nullptr)
            *nextWritable = info.nextWritableValid ? info.nextWritable : 0;
        freeBlocks = info.freeBlocks;
        return true;
    }
}

std::uint32_t readFormatCapacity(int n, int* formatType)
{
    BYTE answer[1024] = {};
    const CommandBlock cdb =
        CommandBlock().byte(0x23).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).be16(1024).byte(0);
    SenseData sense;
    bool useTrackInfo = true;
    std::uint32_t blocks = 0;
    if (waitingRequest(n, cdb, sense, 5000, SCSI_IOCTL_DATA_IN, sizeof answer, answer))
        blocks = Parse::formatCapacity(answer, sizeof answer, formatType, useTrackInfo);
    if (useTrackInfo) {
        std::uint32_t freeBlocks = 0;
        return readTrackInformation(n, formatType != nullptr, freeBlocks, nullptr, nullptr) ? freeBlocks : 0;
    }
    return blocks;
}

bool getConfigurationFeature(int n, std::uint16_t feature, std::size_t bufferSize, BYTE* buffer, std::uint16_t& profile,
                             BYTE rt)
{
    BYTE answer[1024] = {};
    const CommandBlock cdb =
        CommandBlock().byte(0x46).byte(rt).be16(feature).byte(0).byte(0).byte(0).be16(1024).byte(0);
    SenseData sense;
    if (!waitingRequest(n, cdb, sense, 5000, SCSI_IOCTL_DATA_IN, sizeof answer, answer))
        return false;
    return Parse::configurationFeature(answer, sizeof answer, feature, bufferSize, buffer, profile);
}

namespace {

void copyTrimmed(const BYTE* field, std::size_t width, std::size_t size, char* out)
{
    if (out == nullptr || size == 0)
        return;
    std::size_t length = width;
    while (length > 0 && field[length - 1] == ' ')
        --length;
    length = std::min(length, size - 1);
    std::memcpy(out, field, length);
    out[length] = '\0';
}

}

CdResult inquiry(int n, std::size_t vendorSize, char* vendor, std::size_t productSize, char* product)
{
    BYTE answer[128] = {};
    const CommandBlock cdb = CommandBlock().byte(0x12).byte(0).byte(0).byte(0).byte(0x80).byte(0);
    SenseData sense;
    if (!waitingRequest(n, cdb, sense, 5000, SCSI_IOCTL_DATA_IN, sizeof answer, answer))
        return Error;
    const unsigned type = answer[0] & 0x1F;
    copyTrimmed(answer + 8, 8, vendorSize, vendor);
    copyTrimmed(answer + 16, 16, productSize, product);
    std::string line = "Device " + std::to_string(n) + " type 0x" + hex(type);
    if (vendor != nullptr && product != nullptr)
        line +=
            std::string(" vendor ") + (vendorSize > 0 ? vendor : "") + " product " + (productSize > 0 ? product : "");
    cdLog(line);
    return type == 5 ? Ok : NotOptical;
}

bool readMediaStatus(int n, MediaStatus& status)
{
    BYTE disc[256] = {};
    const CommandBlock cdb =
        CommandBlock().byte(0x51).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0).be16(0x100).byte(0);
    SenseData sense;
    if (!waitingRequest(n, cdb, sense, 20000, SCSI_IOCTL_DATA_IN, sizeof disc, disc))
        return false;
    status = MediaStatus{};
    const BYTE discStatus = disc[2] & 0x03;
    status.blank = discStatus == 0 || discStatus == 3;
    status.eraseable = (disc[2] & 0x10) != 0;
    status.backgroundFormat = (disc[7] & 0x03) != 0;
    status.streaming = true;

    BYTE descriptor[256] = {};
    std::uint16_t profile = 0;
    if (!getConfigurationFeature(n, 0x0001, sizeof descriptor, descriptor, profile, 1)) {
        status.legacy = true;
        status.linkSize = 7;
        return true;
    }
    cdLog("Drive " + std::to_string(n) + " current profile 0x" + hex(profile));
    const auto feature = [&](std::uint16_t code) {
        std::uint16_t ignored = 0;
        return getConfigurationFeature(n, code, sizeof descriptor, descriptor, ignored, 1);
    };
    if (feature(0x0023)) {
        status.formattable = true;
        if (profile == 0x000A)
            status.formattable = false;
        else if (!(profile == 0x0014 && status.blank))
            status.eraseable = false;
    }
    if (feature(0x0020)) {
        status.writable = true;
        status.streaming = false;
        status.clusterSize = Core::loadBigEndian16(descriptor + 12);
    } else if (feature(0x002C) && readFixedPacketSize(n, status.clusterSize)) {
        status.writable = true;
        status.strict = true;
        status.streaming = false;
    } else if (feature(0x0021)) {
        status.writable = true;
        status.buffered = (descriptor[6] & 0x01) != 0;
        status.linkSize = descriptor[8];
        readFixedPacketSize(n, status.clusterSize);
        status.streaming = true;
    } else if (feature(0x002B) || feature(0x003B)) {
        status.writable = (descriptor[4] & 0x01) != 0;
    } else if (feature(0x002F)) {
        if (status.formattable) {
            status.blank = false;
            status.eraseable = false;
            status.streaming = false;
        }
        status.buffered = (descriptor[4] & 0x40) != 0;
    } else {
        status.blank = false;
    }
    return true;
}

void logMediaStatus(const MediaStatus& status)
{
    std::string line = "Media status: ";
    const std::pair<bool, const char*> words[] = {
        {status.blank, "Blank "},
        {status.writable, "Writable "},
        {status.eraseable, "Eraseable "},
        {status.formattable, "Formattable "},
        {status.buffered, "Buffered "},
        {status.strict, "Strict "},
        {status.legacy, "Legacy "},
        {status.streaming, "Streaming "},
        {status.multisession, "Multisession "},
    };
    for (const auto& [set, word] : words) {
        if (set)
            line += word;
    }
    if (status.clusterSize != 0)
        line += "Clustersize=" + std::to_string(status.clusterSize) + " ";
    if (status.linkSize != 0)
        line += "Linksize=" + std::to_string(status.linkSize) + " ";
    cdLog(line);
}

namespace {

// The page bytes in lower-case hexadecimal, at most 48, in lines of 64 digits.
void logHex(const BYTE* bytes, std::size_t length)
{
    std::string line;
    const std::size_t shown = std::min<std::size_t>(length, 48);
    for (std::size_t i = 0; i < shown; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        line += digits;
        if (line.size() == 64) {
            cdLog(line);
            line.clear();
        }
    }
    if (!line.empty())
        cdLog(line);
}

}

BYTE* modeSensePage(int n, BYTE page, BYTE* buffer, std::uint16_t length)
{
    const CommandBlock cdb =
        CommandBlock().byte(0x5A).byte(0).byte(page).byte(0).byte(0).byte(0).byte(0).be16(length).byte(0);
    SenseData sense;
    if (!executeCommandIn(n, cdb, sense, 5000, length, buffer))
        return nullptr;
    if (length >= 2 && Core::loadBigEndian16(buffer) > length)
        return nullptr;
    return buffer + 8;
}

bool modeSelectPage(int n, BYTE* buffer)
{
    const std::uint16_t length = static_cast<std::uint16_t>(Core::loadBigEndian16(buffer) + 2);
    const CommandBlock cdb =
        CommandBlock().byte(0x55).byte(0x10).byte(0).byte(0).byte(0).byte(0).byte(0).be16(length).byte(0);
    SenseData sense;
    return executeCommandOut(n, cdb, sense, 5000, length, buffer);
}

bool modeSense10(int n, BYTE page, std::uint16_t length, BYTE* out)
{
    const std::size_t asked = std::size_t{length} + 16;
    std::string answer(asked, '\0');
    auto* bytes = reinterpret_cast<BYTE*>(answer.data());
    const CommandBlock cdb = CommandBlock()
                                 .byte(0x5A)
                                 .byte(0)
                                 .byte(page)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(static_cast<BYTE>(asked))
                                 .byte(0);
    SenseData sense;
    if (!executeCommandIn(n, cdb, sense, 20000, static_cast<DWORD>(asked), bytes))
        return false;
    const std::size_t offset = 8 + std::size_t{bytes[7]};
    if (offset + length > asked)
        return false;
    std::memcpy(out, bytes + offset, length);
    logHex(out, length);
    return true;
}

bool modeSelect10(int n, std::uint16_t length, const BYTE* page)
{
    cdLog("Mode select -");
    logHex(page, length);
    std::string list(std::size_t{length} + 8, '\0');
    std::memcpy(list.data() + 8, page, length);
    const std::size_t total = list.size();
    const CommandBlock cdb = CommandBlock()
                                 .byte(0x55)
                                 .byte(0x10)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(0)
                                 .byte(static_cast<BYTE>(total))
                                 .byte(0);
    SenseData sense;
    return executeCommandOut(n, cdb, sense, 20000, static_cast<DWORD>(total), list.data());
}

}
