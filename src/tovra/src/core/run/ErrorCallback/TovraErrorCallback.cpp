#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kErrorCallbackMessages[] = {
    {"MSG_BAD_BLOCKS_ENCOUNTERED_ON_READ", MSG_BAD_BLOCKS_ENCOUNTERED_ON_READ,
     "Bad block(s) encountered on read: %s, device:%s, %s sectors starting from absolute sector %s"},
    {"QUESTION_BAD_BLOCKS_ENCOUNTERED_ON_READ", QUESTION_BAD_BLOCKS_ENCOUNTERED_ON_READ,
     "Bad block(s) encountered on read - continue anyway?"},
    {"ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ", ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ,
     "Bad block(s) encountered on read: %s, device:%s, %s sectors starting from absolute sector %s"},
    {"QUESTION_INGORE_SUBSEQUENT_BAD_BLOCKS", QUESTION_INGORE_SUBSEQUENT_BAD_BLOCKS, "Ignore subsequent bad blocks?"},
    // The error text takes the result's place: a text, never a number.
    {"ERROR_WRITE_SECTOR_FAILURE_EX", ERROR_WRITE_SECTOR_FAILURE_EX,
     "Write sector failure, result = %s, device = %s, sectors %s to %s"},
};
const Utilities::StringTable kErrorCallbackMessageTable(kErrorCallbackMessages, std::size(kErrorCallbackMessages));

constexpr int kPresetDefault = 0;

[[noreturn]] void raiseWriteFailure(const std::string& errorText, const std::string& deviceName, std::uint64_t start,
                                    std::uint64_t count)
{
    // One line: the device's text in the result's place.
    std::string text = errorText;
    std::replace(text.begin(), text.end(), '\n', ' ');
    raiseSystemError(static_cast<int>(ERROR_WRITE_SECTOR_FAILURE_EX), text.c_str(), deviceName.c_str(),
                     std::to_string(start).c_str(), std::to_string(start + count).c_str());
}

} // namespace

std::string diskErrorText(const Disk::XDiskError& error)
{
    std::ostringstream text;
    Core::writeGenericError(text, error.getError());
    std::string result = text.str();
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

bool TovraErrorCallback::handleError(std::int32_t kind, const std::string& errorText, const std::string& deviceName,
                                     std::uint64_t start, std::uint64_t count)
{
    if (kind == kRead)
        return handleReadError(errorText, deviceName, start, count);
    if (kind == kWrite)
        return handleWriteError(errorText, deviceName, start, count);
    return false;
}

bool TovraErrorCallback::handleReadError(const std::string& errorText, const std::string& deviceName,
                                         std::uint64_t start, std::uint64_t count)
{
    Core::TraceScope scope("TovraErrorCallback", "handleReadError");
    const std::string countText = std::to_string(count);
    const std::string startText = std::to_string(start);
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(MSG_BAD_BLOCKS_ENCOUNTERED_ON_READ, errorText.c_str(), deviceName.c_str(),
                               countText.c_str(), startText.c_str());
    if (ignoreBadBlocks || engineRunFlags().forceCloning)
        return true;
    if (!getQuestionCallback().askYesNoMsg(QUESTION_BAD_BLOCKS_ENCOUNTERED_ON_READ, false, kPresetDefault))
        raiseUserError(static_cast<int>(ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ), errorText.c_str(), deviceName.c_str(),
                       countText.c_str(), startText.c_str());
    if (getQuestionCallback().askYesNoMsg(QUESTION_INGORE_SUBSEQUENT_BAD_BLOCKS, false, kPresetDefault))
        ignoreBadBlocks = true;
    return true;
}

bool TovraErrorCallback::handleWriteError(const std::string& errorText, const std::string& deviceName,
                                          std::uint64_t start, std::uint64_t count)
{
    Core::TraceScope scope("TovraErrorCallback", "handleWriteError");
    if (!reportWriteFailures)
        return false;
    raiseWriteFailure(errorText, deviceName, start, count);
}

GError writeFailureError(const Disk::XDiskWriteError& error)
{
    try {
        raiseWriteFailure(diskErrorText(error), error.deviceName(), error.start(), error.count());
    } catch (const GError& raised) {
        return raised;
    }
}

GError readFailureError(const Disk::XDiskError& error)
{
    std::string text = diskErrorText(error);
    std::replace(text.begin(), text.end(), '\n', ' ');
    try {
        raiseSystemError(static_cast<int>(ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ), text.c_str(),
                         error.readDevice().c_str(), std::to_string(error.readCount()).c_str(),
                         std::to_string(error.readStart()).c_str());
    } catch (const GError& raised) {
        return raised;
    }
}

TovraErrorCallback& getDiskErrorCallback()
{
    static TovraErrorCallback callback;
    return callback;
}

bool DiskErrorCallbackBinding::deviceError(std::int32_t kind, const Disk::XDiskError& error, std::uint64_t start,
                                           std::uint64_t count)
{
    return getDiskErrorCallback().handleError(kind, diskErrorText(error), deviceName_, start, count);
}

} // namespace Tovra
