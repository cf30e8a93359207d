// The CD library's MMC command layer: the drive device "\\.\CdRom<n>", SCSI
// pass-through requests with sense data, and one routine per command. Every
// routine names its drive by index and opens it first.
#pragma once

#include "OpticalMedia/CdLibrary/CdResult.h"

#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Mmc {

constexpr std::size_t kSenseBytes = 24;
using SenseData = BYTE[kSenseBytes];

// A command block of up to 12 bytes, built by appending.
class CommandBlock {
public:
    CommandBlock& byte(BYTE value);
    CommandBlock& be16(std::uint16_t value);
    CommandBlock& be32(std::uint32_t value);
    const BYTE* data() const { return mBytes; }
    BYTE length() const { return mLength; }

private:
    BYTE mBytes[16] = {};
    BYTE mLength = 0;
};

struct MediaStatus {
    bool blank = false;
    bool writable = false;
    bool eraseable = false;
    bool formattable = false;
    bool buffered = false;
    bool strict = false;
    bool backgroundFormat = false;
    bool legacy = false;
    bool streaming = false;
    bool multisession = false;
    std::uint16_t clusterSize = 0;
    BYTE linkSize = 0;
};

// Bounds of the loops that wait for a drive or resend a command: tries,
// pause between them and the time in all.
struct RetryPolicy {
    unsigned maxTries;
    DWORD pauseMs;
    DWORD maxMs;
};
struct RetryLimits {
    RetryPolicy ready{600, 1000, 600000};           // waiting for a drive to become ready
    RetryPolicy resend{100, 100, 60000};            // resending a command the drive put off
    RetryPolicy longOperation{3600, 1000, 3600000}; // a close, blank or format running
};
// The limits in force (tests shorten them).
RetryLimits& retryLimits();

bool openDrive(int n);
void closeDrive();
bool lockVolume();

bool executeCommand(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs);
bool executeCommandIn(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs, DWORD length, void* data);
bool executeCommandOut(int n, const CommandBlock& cdb, SenseData& sense, DWORD timeoutMs, DWORD length,
                       const void* data);

int senseKey(const SenseData& sense);
std::uint16_t senseCode(const SenseData& sense);
void senseProgress(const SenseData& sense, int& key, std::uint16_t& code, std::uint32_t& progress);

CdResult readyState(int n);
bool waitUntilReady(int n);
CdResult readProgress(int n, int* percent);
bool closeSession(int n, CdProgressFn callback);
bool closeTrack(int n, std::uint16_t track);
CdResult ejectMedium(int n);
CdResult allowMediumRemoval(int n);
bool synchronizeCache(int n);
bool writeBlocks(int n, std::uint32_t address, std::uint16_t count, const void* data, std::uint32_t* invalidAddress);
bool readBlocks(int n, std::uint32_t address, std::uint16_t count, void* buffer);
bool reserveTrack(int n, std::uint32_t& size);
bool readFixedPacketSize(int n, std::uint16_t& size);
bool readTrackInformation(int n, bool byAddress, std::uint32_t& freeBlocks, std::uint32_t* address,
                          std::uint32_t* nextWritable);
std::uint32_t readFormatCapacity(int n, int* formatType);
bool getConfigurationFeature(int n, std::uint16_t feature, std::size_t bufferSize, BYTE* buffer, std::uint16_t& profile,
                             BYTE rt);
CdResult inquiry(int n, std::size_t vendorSize, char* vendor, std::size_t productSize, char* product);
bool readMediaStatus(int n, MediaStatus& status);
void logMediaStatus(const MediaStatus& status);

// The page behind the 8-byte header of the buffer, or null.
BYTE* modeSensePage(int n, BYTE page, BYTE* buffer, std::uint16_t length);
bool modeSelectPage(int n, BYTE* buffer);
bool modeSense10(int n, BYTE page, std::uint16_t length, BYTE* out);
bool modeSelect10(int n, std::uint16_t length, const BYTE* page);

// Drive answers as the command layer parses them (also for fuzzing).
namespace Parse {
// Feature code and descriptor of a GET CONFIGURATION answer: false when the
// first descriptor is another feature or does not fit.
bool configurationFeature(const BYTE* answer, std::size_t answerLength, std::uint16_t feature, std::size_t bufferSize,
                          BYTE* buffer, std::uint16_t& profile);
// READ FORMAT CAPACITIES.
std::uint32_t formatCapacity(const BYTE* answer, std::size_t answerLength, int* formatType, bool& useTrackInfo);
struct TrackInformation {
    std::uint32_t trackStart = 0;
    std::uint32_t nextWritable = 0;
    bool nextWritableValid = false;
    std::uint32_t freeBlocks = 0;
    std::uint32_t fixedPacketSize = 0;
    std::uint32_t trackSize = 0;
};
TrackInformation trackInformation(const BYTE* answer, std::size_t answerLength);
}

}
