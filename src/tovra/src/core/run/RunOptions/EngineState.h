// Process-wide state of the imaging engine that the switch handlers write and
// the clone engine reads: the clone arguments and the engine's run flags and
// options. The image password is ImageCodec/ImagePassword.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

// Longest source or destination text of an operation.
inline constexpr std::size_t kCloneTextMax = 4125;
// Most partitions one partition capture may name (disk:p1:p2:...).
inline constexpr std::size_t kSourcePartitionListMax = 128;
// Size of the buffer of the clone text compared with a multicast server's.
inline constexpr std::size_t kMulticastCloneTextSize = 4352;

struct CloneArguments {
    char sourceText[kCloneTextMax + 1] = {};
    char destinationText[kCloneTextMax + 1] = {};
    std::int32_t sourcePartition = 0;
    // Partitions of a capture that names several, last named first.
    std::int32_t sourcePartitionCount = 0;
    std::int32_t sourcePartitionList[kSourcePartitionListMax] = {};
    std::int32_t destinationPartition = 0;
    bool commandLineOperation = false; // an operation was taken from a switch text
    bool interactiveRun = true;        // cleared once a switch chose the operation
    bool imageFoundBySearch = false;   // a source or destination was found by "@FIND"
    bool recoverySource = false;       // the source is an image of the preserved files
    bool multicastSessionRegistered = false; // the session is in the settings already
    // The client's clone text checked against the multicast server's.
    std::string multicastCloneText;
    // The clone text a multicast session server sent (kept by the peer slave).
    std::string serverCloneText;
    // The switches of a session server that the operation runs.
    std::vector<std::string> serverSwitches;
};
CloneArguments& cloneArguments();

struct EngineRunFlags {
    bool sureMode = false;
    bool forceCloning = false;
    bool exitAfterClone = false;
    bool fat32Conversion = false;
    bool fat64kClusters = false;
    bool fatLimit = false;
    std::uint8_t tapeBufferMode = 255; // 255 not set, 0 unbuffered, 1 buffered, 2 safe
    std::int32_t tapeEject = 0;
    // Destination sizing modes F, L and E of the SZE keys and switches.
    bool sizeModeFixed = false;
    bool sizeModeLast = false;
    bool sizeModeExpand = false;
    // The image writer writes no per-partition file index.
    bool noImageIndex = false;
    // The ext copy driver declines Linux partitions (copied sector by sector).
    bool linuxSectorCopy = false;
};
EngineRunFlags& engineRunFlags();

} // namespace Tovra
