#include "tovra/src/core/operations/Switches/Groups/ImageIoSwitches.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/ImageIoState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "Core/Trace.h"
#include "OpticalMedia/CdrLib.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace Tovra {

namespace {

constexpr const char* kClassName = "ImageIoSwitches";

using namespace SwitchForms;
namespace Msg = DeviceSwitchMessages;

constexpr int kMaxDoubleBuffers = 100;
constexpr int kMaxTapeBlocks = 128;
constexpr std::uint32_t kTapeBlockUnit = 512;

void handleBufferSize(const char* name, char* text, char* rest)
{
    setImageBufferSize(atoiValue(requireSeparated(name, rest, "=", Msg::kUsageBufferSize)));
}

void handleSlowFile(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    setImageBufferSize(0);
}

void handleDoubleBufferSize(const char* name, char* text, char* rest)
{
    // The first character (normally '=') is not examined.
    if (rest[0] == '\0')
        raiseUsage(name, "");
    const int n = atoiValue(rest + 1);
    if (n < 0 || n > kMaxDoubleBuffers)
        raiseUsage(name, "");
    settings().set(Utilities::Keys::kDoubleBufferSize, n);
}

// Form "none": one boolean setting set to true.
template <const Utilities::SettingKey<bool>& Key>
void handleSetTrue(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    settings().set(Key, true);
}

void handleSeekUnsafe(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    settings().set(Utilities::Keys::kSeekok, false);
}

void handleSleep(const char* name, char* text, char* rest)
{
    // A negative delay would make every read wait practically for ever.
    const int delay = atoiValue(requireSeparated(name, rest, "=", Msg::kUsageDelay));
    if (delay < 0)
        raiseUsage(name, Msg::kUsageDelay);
    imageIoOptions().imageReadDelay = static_cast<std::uint32_t>(delay);
}

void handleBootCd(const char* name, char* text, char* rest)
{
    const char* path = rest[0] == '\0' ? rest : requireSeparated(name, rest, "=", Msg::kUsageBootCd);
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kFlagBootCd, true);
    store.set(Utilities::Keys::kCdBootFile, path);
}

void handleCdLogFile(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleCdLogFile");
    ImageIoOptions& options = imageIoOptions();
    if (rest[0] != '\0') {
        const char* logName = requireSeparated(name, rest, "=", switchUsageOf(name));
        requireLength(name, logName, kCdLogNameMax);
        copyText(options.cdLogName, sizeof options.cdLogName, logName);
    }
    options.cdLogRequested = true;
    CDRLIB_OpenLog(options.cdLogName);
}

void setTapeBufferMode(const char* name, const char* rest, std::uint8_t mode)
{
    requireNone(name, rest);
    engineRunFlags().tapeBufferMode = mode;
}

void handleTapeBuffered(const char* name, char* text, char* rest)
{
    setTapeBufferMode(name, rest, 1);
}

void handleTapeUnbuffered(const char* name, char* text, char* rest)
{
    setTapeBufferMode(name, rest, 0);
}

void handleTapeSafe(const char* name, char* text, char* rest)
{
    setTapeBufferMode(name, rest, 2);
}

void handleTapeEject(const char* name, char* text, char* rest)
{
    requireNone(name, rest);
    engineRunFlags().tapeEject = 1;
}

void handleTapeSpeed(const char* name, char* text, char* rest)
{
    const char digit = upperAscii(*requireSeparated(name, rest, "=", Msg::kUsageTapeSpeed));
    std::uint8_t speed = 0;
    if (digit >= '0' && digit <= '9')
        speed = static_cast<std::uint8_t>(digit - '0');
    else if (digit >= 'A' && digit <= 'F')
        speed = static_cast<std::uint8_t>(digit - 'A' + 10);
    else
        raiseUsage(name, Msg::kUsageTapeSpeed);
    imageIoOptions().tapeSpeed = speed;
}

void handleTapeBlockSize(const char* name, char* text, char* rest)
{
    const int blocks = atoiValue(requireSeparated(name, rest, "=", Msg::kUsageTapeBlock));
    if (blocks < 1 || blocks > kMaxTapeBlocks)
        raiseUsage(name, Msg::kUsageTapeBlock);
    ImageIoOptions& options = imageIoOptions();
    options.tapeBlockBytes = static_cast<std::uint32_t>(blocks) * kTapeBlockUnit;
    options.tapeBlockGiven = true;
}

// -TAPETIMEOUT=[S|M]n or -TAPETIMEOUT:NAME=[S|M]n: n seconds or minutes for
// one tape command.
void handleTapeTimeout(const char* name, char* text, char* rest)
{
    const char* value = requireSeparated(name, rest, "=:", "");
    const Utilities::SettingKey<unsigned int>* key = &Utilities::Keys::kTapeReadWriteWait;
    if (rest[0] == ':') {
        for (const TapeTimeout& row : tapeTimeoutTable()) {
            if (beginsNoCase(value, row.name)) {
                key = row.key;
                value += std::strlen(row.name);
                break;
            }
        }
        if (value[0] != '=')
            raiseUsage(name, "");
        ++value;
    }
    if (value[0] == '\0')
        raiseUsage(name, "");
    int factor = 1;
    if (upperAscii(value[0]) == 'S') {
        ++value;
    } else if (upperAscii(value[0]) == 'M') {
        factor = 60;
        ++value;
    }
    const int n = atoiValue(value);
    // The seconds must fit the setting.
    if (n <= 0 || n > INT_MAX / factor)
        raiseUsage(name, "");
    settings().set(*key, static_cast<unsigned int>(n * factor));
}

const SwitchEntry kImageIoRows[] = {
    {"BUFFERSIZE", &handleBufferSize, SwitchPass::Options, 0},
    {"SLOWFILE", &handleSlowFile, SwitchPass::Options, 0},
    {"DOUBLEBUFFERSIZE", &handleDoubleBufferSize, SwitchPass::Options, 0},
    {"NONATIVEBUFFERING", &handleSetTrue<Utilities::Keys::kNoNativeBuffering>, SwitchPass::Options, 0},
    {"ENABLEASYNCWRITE", &handleSetTrue<Utilities::Keys::kEnableAsyncWrite>, SwitchPass::Options, 0},
    {"SEEKUNSAFE", &handleSeekUnsafe, SwitchPass::Options, 0},
    {"SLEEP", &handleSleep, SwitchPass::Options, 0},
    {"CREATEDESTDIR", &handleSetTrue<Utilities::Keys::kCreateDestinationDirectory>, SwitchPass::Options, 0},
    {"REMOVABLEMEDIA", &handleSetTrue<Utilities::Keys::kFlagSourceImageOnRemovableMedia>, SwitchPass::Options, 0},
    {"BOOTCD", &handleBootCd, SwitchPass::Options, 0},
    {"TOVRAONCD", &handleSetTrue<Utilities::Keys::kFlagTovraOnCd>, SwitchPass::Options, 0},
    {"CDFILE", &handleCdLogFile, SwitchPass::Options, 0},
    {"TAPEBUFFERED", &handleTapeBuffered, SwitchPass::Options, 0},
    {"TAPEUNBUFFERED", &handleTapeUnbuffered, SwitchPass::Options, 0},
    {"TAPESAFE", &handleTapeSafe, SwitchPass::Options, 0},
    {"TAPEEJECT", &handleTapeEject, SwitchPass::Options, 0},
    {"TAPESPEED", &handleTapeSpeed, SwitchPass::Options, 0},
    {"TAPEBSIZE", &handleTapeBlockSize, SwitchPass::Options, 0},
    {"TAPETIMEOUT", &handleTapeTimeout, SwitchPass::Options, 0},
};

} // namespace

std::span<const SwitchEntry> imageIoSwitchRows()
{
    return kImageIoRows;
}

} // namespace Tovra
