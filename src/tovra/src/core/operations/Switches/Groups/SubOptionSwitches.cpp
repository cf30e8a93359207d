#include "tovra/src/core/operations/Switches/Groups/SubOptionSwitches.h"

#include "tovra/src/core/base/MessageIds/GroupMessages.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/operations/Switches/Locators.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "SubOptionSwitches";

using namespace SwitchForms;

// A key whose later value replaces an earlier one.
bool takeReplaceable(const char* name, char* destination, std::size_t size)
{
    if (equalNoCase(getCurrentKeyword(), name))
        destination[0] = '\0';
    return GetKeywordValue(name, destination, size);
}

[[noreturn]] void raiseUnknownKeyword(const char* keyword)
{
    raiseUsageErrorText(ERROR_UNKNOWN_KEYWORD, GroupMessages::kUnknownKeyword, keyword);
}

[[noreturn]] void raiseUnknownSwitch(const char* keyword)
{
    raiseUsageError(static_cast<int>(ERROR_UNKNOWN_SWITCH), keyword);
}

bool isCrcAction(const char* action)
{
    static const char* const kActions[] = {"CREATE", "VERIFY", "DCREATE", "DVERIFY", "PCREATE", "PVERIFY"};
    for (const char* known : kActions) {
        if (equalNoCase(action, known))
            return true;
    }
    return false;
}

TransferOption crcOptionOf(const char* action)
{
    const char first = upperAscii(action[0]);
    const char second = first != '\0' ? upperAscii(action[1]) : '\0';
    switch (first) {
    case 'C':
        return OPTION_CRC32_DISK_CREATE;
    case 'V':
        return OPTION_CRC32_DISK_VERIFY;
    case 'D':
        return second == 'C' ? OPTION_CRC32_DUMP_CREATE : OPTION_CRC32_DUMP_VERIFY;
    case 'P':
        return second == 'C' ? OPTION_CRC32_PART_CREATE : OPTION_CRC32_PART_VERIFY;
    default:
        raiseUsageErrorText(ERROR_UNKNOWN_CRC32_MODE, "%s", GroupMessages::kUnknownCrc32Mode);
    }
}

// A fingerprint identifier: the prefix "@VF" (exact case).
bool isFingerprintText(const std::string& text)
{
    return text.compare(0, 3, "@VF") == 0;
}

// The "@FIND" search; its time stamp selects the image but is not recorded.
std::string findImageFile(const char* value)
{
    char result[kFindResultSize] = {};
    processFindIdentifier(value, result, nullptr, sizeof result);
    return result;
}

// The colon of a drive name ("C:" at the start) is not a partition separator.
bool isDriveColon(const std::string& path, std::size_t colon)
{
    const unsigned char letter = static_cast<unsigned char>(path[0]);
    return colon == 1 && ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'));
}

} // namespace

void CheckCrc32Switches(const char* text)
{
    Core::TraceScope scope(kClassName, "CheckCrc32Switches");
    CloneArguments& args = cloneArguments();
    args.sourceText[0] = '\0';

    SetKeywordText(text);
    const char separator = NextKeyword();
    if (!equalNoCase(getCurrentKeyword(), "CRC32"))
        raiseUnknownSwitch(getCurrentKeyword());
    if (separator != ',' && *getKeywordCursor() != '\0')
        raiseUsageErrorText(ERROR_COMA_EXPECTED_AFTER_CRC32, "%s", GroupMessages::kComaExpectedAfterCrc32);

    char crcFile[kKeywordMax + 1] = {};
    char verifyList[kKeywordMax + 1] = {};
    char exceptionList[kKeywordMax + 1] = {};
    char action[kKeywordMax + 1] = {};
    if (separator == ',') {
        NextKeyword();
        while (getCurrentKeyword()[0] != '\0') {
            if (GetKeywordValue("SRC", args.sourceText, sizeof args.sourceText))
                continue;
            if (takeReplaceable("CRCFILE", crcFile, sizeof crcFile))
                continue;
            if (takeReplaceable("VLIST", verifyList, sizeof verifyList))
                continue;
            if (takeReplaceable("VEXCEPT", exceptionList, sizeof exceptionList))
                continue;
            if (GetKeywordValue("ACTION", action, sizeof action)) {
                if (!isCrcAction(action))
                    raiseUnknownKeyword(action);
                continue;
            }
            raiseUnknownKeyword(getCurrentKeyword());
        }
    }

    if (args.sourceText[0] == '\0')
        copyText(args.sourceText, sizeof args.sourceText, "1");
    std::string crcFileName = crcFile[0] != '\0' ? crcFile : kDefaultCrcFile;
    const std::string verifyListName = verifyList[0] != '\0' ? verifyList : kDefaultCrcVerifyList;
    const TransferOption option = crcOptionOf(action[0] != '\0' ? action : "CREATE");
    setCurrentTransferOption(option);

    if (option == OPTION_CRC32_PART_VERIFY) {
        const std::size_t colon = crcFileName.rfind(':');
        if (colon != std::string::npos && !isDriveColon(crcFileName, colon)) {
            const int partition = atoiValue(crcFileName.c_str() + colon + 1);
            if (partition < 1)
                raiseUsageErrorText(ERROR_CRCFILE_PARTITION_LT1, "%s", GroupMessages::kCrcfilePartitionLt1);
            args.destinationPartition = partition;
            crcFileName.resize(colon);
        } else {
            args.destinationPartition = 1;
        }
    }
    if (option == OPTION_CRC32_PART_CREATE || option == OPTION_CRC32_PART_VERIFY) {
        char* colon = std::strrchr(args.sourceText, ':');
        if (colon == nullptr)
            raiseUsageErrorText(ERROR_EXPECTED_COLON_IN_SRC, "%s", GroupMessages::kExpectedColonInSrc);
        const int partition = atoiValue(colon + 1);
        if (partition < 1)
            raiseUsageErrorText(ERROR_SOURCE_PARTITION_LT1, "%s", GroupMessages::kSourcePartitionLt1);
        args.sourcePartition = partition;
        *colon = '\0';
    }

    Utilities::ConfigurationRef store = settings();
    store.setString(kCrcFileKey, crcFileName);
    store.setString(kCrcVerifyListKey, verifyListName);
    store.setString(kCrcExceptionListKey, exceptionList);
    args.commandLineOperation = true;
    args.interactiveRun = false;
}

void CheckChkimgSwitches(const char* text)
{
    Core::TraceScope scope(kClassName, "CheckChkimgSwitches");
    CloneArguments& args = cloneArguments();

    SetKeywordText(text);
    const char separator = NextKeyword();
    if (!equalNoCase(getCurrentKeyword(), "CHKIMG"))
        raiseUnknownSwitch(getCurrentKeyword());
    if (separator != ',')
        raiseUsageErrorText(ERROR_COMA_EXPECTED_AFTER_CHKIMG, "%s", GroupMessages::kComaExpectedAfterChkimg);

    // The image path, up to ',' '=' or the end; what follows is not read.
    NextKeyword();
    const std::string path = getCurrentKeyword();
    if (path.size() > kCloneTextMax)
        raiseValueTooLong("CHKIMG", kCloneTextMax);
    copyText(args.sourceText, sizeof args.sourceText, path);

    if (beginsNoCase(path.c_str(), "@FIND")) {
        const std::string found = findImageFile(path.c_str());
        if (found.size() > kCloneTextMax)
            raiseValueTooLong("CHKIMG", kCloneTextMax);
        copyText(args.sourceText, sizeof args.sourceText, found);
        args.imageFoundBySearch = true;
    } else if (isFingerprintText(path) && path.find_first_of("\\/") == std::string::npos) {
        raiseUsageErrorText(ERROR_LFO_INVALID_FILE_PATH, "%s", GroupMessages::kLfoInvalidFilePath);
    }

    setCurrentTransferOption(OPTION_CHECK_FILE);
    args.commandLineOperation = true;
    args.interactiveRun = false;
}

void ParseCvtSize(const char* text, std::uint64_t& value, CvtUnit& unit)
{
    if (*text < '0' || *text > '9')
        raiseUsageErrorText(ERROR_NUMBER_EXPECTED, GroupMessages::kNumberExpected, text);
    const char* rest = text;
    std::uint64_t number = 0;
    for (; *rest >= '0' && *rest <= '9'; ++rest) {
        const unsigned digit = static_cast<unsigned>(*rest - '0');
        if (number > (UINT64_MAX - digit) / 10)
            raiseUsageErrorText(ERROR_NUMBER_EXPECTED, GroupMessages::kNumberExpected, text);
        number = number * 10 + digit;
    }
    if (*rest == '\0')
        raiseUsageErrorText(ERROR_CVTTYPE_EXPECTED, GroupMessages::kCvtTypeExpected);

    static const struct {
        const char* name;
        CvtUnit unit;
    } kUnits[] = {
        {"%DISK", CvtUnit::PercentOfDisk}, {"DISK", CvtUnit::PercentOfDisk}, {"%FREE", CvtUnit::PercentOfFree},
        {"FREE", CvtUnit::PercentOfFree},  {"KB", CvtUnit::KB},              {"MB", CvtUnit::MB},
        {"GB", CvtUnit::GB},
    };
    for (const auto& known : kUnits) {
        if (equalNoCase(rest, known.name)) {
            value = number;
            unit = known.unit;
            return;
        }
    }
    raiseUsageErrorText(ERROR_CVTTYPE_EXPECTED_BUT_FOUND, GroupMessages::kCvtTypeExpectedButFound, rest);
}

void CheckCvtareaSwitches(const char* text)
{
    Core::TraceScope scope(kClassName, "CheckCvtareaSwitches");
    SetKeywordText(text);
    const char separator = NextKeyword();
    if (!equalNoCase(getCurrentKeyword(), "CVTAREA"))
        raiseUnknownSwitch(getCurrentKeyword());

    CvtareaSetup& setup = cvtareaSetup();
    setup.reset(true);
    if (*getKeywordCursor() == '\0')
        return;
    if (separator != ',')
        raiseUsageErrorText(ERROR_COMA_EXPECTED_AFTER_CVTAREA, "%s", GroupMessages::kComaExpectedAfterCvtarea);

    char fileName[kCvtareaFileNameMax + 1] = {};
    char size[kCvtareaSizeTextMax + 1] = {};
    char firstCluster[kCvtareaSizeTextMax + 1] = {};
    NextKeyword();
    while (getCurrentKeyword()[0] != '\0') {
        if (GetKeywordValue("FILENAME", fileName, sizeof fileName))
            continue;
        if (GetKeywordValue("SIZE", size, sizeof size))
            continue;
        if (GetKeywordValue("FIRSTCLUSTER", firstCluster, sizeof firstCluster))
            continue;
        raiseUnknownKeyword(getCurrentKeyword());
    }

    if (fileName[0] != '\0')
        setup.setFileName(fileName);
    CvtSize parsed;
    if (size[0] != '\0') {
        ParseCvtSize(size, parsed.value, parsed.unit);
        setup.setSize(parsed);
    }
    if (firstCluster[0] != '\0') {
        ParseCvtSize(firstCluster, parsed.value, parsed.unit);
        setup.setFirstCluster(parsed);
    }
}

void handleCrcSwitch(const char* /*name*/, char* text, char* /*rest*/)
{
    CheckCrc32Switches(text);
    publishTransferOption();
}

void handleChkimgSwitch(const char* /*name*/, char* text, char* /*rest*/)
{
    CheckChkimgSwitches(text);
    publishTransferOption();
}

void handleCvtareaSwitch(const char* /*name*/, char* text, char* /*rest*/)
{
    CheckCvtareaSwitches(text);
}

namespace {

const SwitchEntry kSubOptionRows[] = {
    {"CVTAREA", &handleCvtareaSwitch, SwitchPass::Options, 0},
    {"CHKIMG", &handleChkimgSwitch, SwitchPass::Operation, 0},
    {"CRC", &handleCrcSwitch, SwitchPass::Operation, 0},
};

} // namespace

std::span<const SwitchEntry> subOptionSwitchRows()
{
    return kSubOptionRows;
}

} // namespace Tovra
