// Process-wide state of the imaging engine that the CRC32, CHKIMG and
// settings-file code writes and the clone engine reads: the clone arguments,
// the run flags of the settings file and the image-password flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

// Longest source or destination text of an operation.
inline constexpr std::size_t kCloneTextMax = 4125;

struct CloneArguments {
    char sourceText[kCloneTextMax + 1] = {};
    std::int32_t sourcePartition = 0;
    std::int32_t destinationPartition = 0;
    bool commandLineOperation = false; // an operation was taken from a switch text
    bool interactiveRun = true;        // cleared once a switch chose the operation
    bool imageFoundBySearch = false;   // the source was found by "@FIND"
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
};
EngineRunFlags& engineRunFlags();

// The image password: an empty password is asked for when the image is
// written; the flag is 1 when the password came from the command line.
struct ImagePassword {
    std::string password;
    int flag = 0;
};
// Sets the password (null: none) and the image-password flag.
void PwdSetPassword(const char* password, int flag);
const ImagePassword& imagePassword();
// Forgets the password (wiped) and clears the flag.
void clearImagePassword();

} // namespace Tovra
