// SCSI tape driver: the tape drives found on the SCSI adapters, and one tape
// in use at a time, written and read as fixed-length blocks through two
// 64 KiB buffers (one filling while the other transfers). A tape is named by
// its index n in the tape list. Functions give true for success; errors that
// end the operation are raised as GErrors.
#pragma once

#include "Disk/Scsi/AspiAdapter.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace Tovra::Core {
class GenericError;
}
namespace Tovra::Disk {
class AspiServer;
}

namespace Tovra {

struct TapeDeviceEntry {
    Disk::AspiAdapterRef adapter;
    std::uint64_t adapterNumber = 0;
    std::uint64_t targetId = 0;
    // Vendor and product, or "Host=%i Target=%i Unknown".
    std::string description;
};

inline constexpr std::uint32_t kTapeBufferBytes = 65536;

// Builds the tape list from the registered "AspiServer" service (an
// assertion when there is none), or from the server given.
void CreateTapeDeviceList();
void CreateTapeDeviceList(Disk::AspiServer& server);
void AddTapeDevice(const Disk::AspiAdapterRef& adapter, std::uint64_t adapterNumber, std::uint64_t targetId);
int getTapeDeviceCount();
const TapeDeviceEntry& getTapeDevice(int n);
const std::string& getTapeDescription(int n);

// Reserve, wait for the medium, choose the block length, load, rewind and
// configure; a second open in the same run only rewinds.
bool OpenTape(int n);
bool ReadTape(int n, void* destination, std::uint32_t length);
bool WriteTape(int n, const void* source, std::uint32_t length);
// Writes the last buffer padded with zero bytes.
bool FlushBuffer(int n);
bool Release(int n);
// An unload without the eject option rewinds.
bool LoadUnloadTape(int n, bool load);
bool Reserve(int n);
bool TapeReady(int n);
bool RewindTape(int n);
void DeviceReset(int n);
// One block of 0x42 bytes; a write-protected tape is unloaded.
bool WriteTapeTest(int n);
// "Tape Error Details" with the last error, which is then forgotten.
void TapeDetails(std::ostream& report);
// At the start of every operation: counters to 0, buffers released.
void resetTapeState();
void releaseTapeBuffers();
// The command's name; an unknown opcode raises ERROR_UNKNOWN_COMMAND_XXX.
std::string tapeCommandName(std::uint8_t opcode);
// A command's time-out in milliseconds from the settings store.
std::uint32_t getTapeTimeout(std::uint8_t opcode);

struct TapeDriverState {
    std::uint32_t blockLength = 0;
    std::uint8_t blocksPerBuffer = 0;
    int currentBuffer = 0;
    std::uint32_t bytesUsed = 0;
    int readCount = 0;
    int writeCount = 0;
    int recoveredErrors = 0;
    bool opened = false;
    std::shared_ptr<Core::GenericError> lastError;
    bool writeProtected = false;
    bool mediumIncompatible = false;
    bool notSupported = false;
    bool keepModeDataLength = false;
    bool conditionSeen = false;
    bool ignoreConditions = false;
};
TapeDriverState& tapeDriverState();
// Empties the list and every run-long flag (for a new run of the engine).
void clearTapeDriver();

// How the driver asks and tells the user; the defaults use the legacy
// interface and, without one, give the batch answers.
struct TapeInteraction {
    int (*requesterText)(const std::string& text, int presetAnswer, std::uint32_t buttonsId, std::uint32_t titleId);
    int (*requesterMsg)(std::uint32_t textId, int presetAnswer, std::uint32_t buttonsId, std::uint32_t titleId);
    // The status line; an empty text clears it.
    void (*status)(const std::string& text);
    void (*showError)(const std::string& text);
    // Polls input: true once Escape was read. Without an interface nobody can
    // end a wait, so it answers true.
    bool (*escapePressed)();
    void (*delay)(std::uint32_t milliseconds);
    // The message window of a wait on the drive: kind 0 opens it with its
    // title and text, 1 is one idle step while it is open, 2 closes it.
    void (*ioMessage)(std::uint32_t titleId, std::uint32_t textId, int kind);
};
TapeInteraction& tapeInteraction();
TapeInteraction defaultTapeInteraction();

} // namespace Tovra
