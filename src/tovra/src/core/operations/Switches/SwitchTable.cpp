#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"

#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/operations/Switches/KxCrypt.h"
#include "tovra/src/core/operations/Switches/SwitchFiles.h"

#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/SecretMask.h"

#include "Core/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>

namespace Tovra {

namespace {

constexpr const char* kClassName = "SwitchTable";

using SwitchForms::equalNoCase;

// Switch handlers of the table's own rows.

void handleScriptSwitch(const char* name, char* text, char* rest);

const SwitchEntry kOwnRows[] = {
    {"SCRIPT", &handleScriptSwitch, SwitchPass::Options, 0},
    {"kxcrypt", &handleKxCryptSwitch, SwitchPass::Options, 0},
};

struct SwitchState {
    int passRecord = 0;
    TransferOption transferOption = OPTION_NONE;
    std::string scriptFile;
    std::uint64_t scriptLinesRun = 0;
    bool scriptMode = false;
    std::string scriptLine; // the line run last
    // The keyword reader.
    const char* cursor = "";
    char keyword[kKeywordMax + 1] = {};
    char separator = '\0';
};

SwitchState& state()
{
    static SwitchState instance;
    return instance;
}

#define TOVRA_USAGE(switchName, usage, messageName) {switchName, static_cast<std::int32_t>((usage).id), #messageName, (usage).text}
const SwitchUsage kSwitchUsage[] = {
    TOVRA_USAGE("AFILE", SwitchMessages::kUsageFilename, ERROR_SWITCH_USAGE_FILENAME),
    TOVRA_USAGE("CDFILE", SwitchMessages::kUsageFilename, ERROR_SWITCH_USAGE_FILENAME),
    TOVRA_USAGE("DFILE", SwitchMessages::kUsageFilename, ERROR_SWITCH_USAGE_FILENAME),
    TOVRA_USAGE("PFILE", SwitchMessages::kUsageFilename, ERROR_SWITCH_USAGE_FILENAME),
    TOVRA_USAGE("MCYL", SwitchMessages::kUsageMcyl, ERROR_SWITCH_USAGE_MCYL),
    TOVRA_USAGE("DL", SwitchMessages::kUsageDiskLimit, ERROR_SWITCH_USAGE_DISK_LIMIT),
    TOVRA_USAGE("BOOTDRIVE", SwitchMessages::kUsageBootDrive, ERROR_SWITCH_USAGE_BOOT_DRIVE),
    TOVRA_USAGE("MCYL", SwitchMessages::kUsageMcyl, ERROR_SWITCH_USAGE_MCYL),
    TOVRA_USAGE("DISABLEDRIVE", SwitchMessages::kUsageDisableDrive, ERROR_SWITCH_USAGE_DISABLE_DRIVE),
    TOVRA_USAGE("ASSIGN", SwitchMessages::kUsageAssign, ERROR_SWITCH_USAGE_ASSIGN_FORMAT),
    TOVRA_USAGE("UPDATESTRINGS", SwitchMessages::kUsageFilename, ERROR_SWITCH_USAGE_FILENAME),
    TOVRA_USAGE("EXPORTSTRINGS", SwitchMessages::kUsageFilename, ERROR_SWITCH_USAGE_FILENAME),
    TOVRA_USAGE("VMDKSIZE", SwitchMessages::kUsageVmdkSize, ERROR_SWITCH_USAGE_VMDK_SIZE),
    TOVRA_USAGE("VMDKTYPE", SwitchMessages::kUsageVmdkType, ERROR_SWITCH_USAGE_VMDK_TYPE),
    TOVRA_USAGE("VMDKADAPTER", SwitchMessages::kUsageVmdkAdapter, ERROR_SWITCH_USAGE_VMDK_ADAPTER),
    TOVRA_USAGE("VMDKVERSION", SwitchMessages::kUsageVmdkVersion, ERROR_SWITCH_USAGE_VMDK_HW_VERSION),
    TOVRA_USAGE("VHDTYPE", SwitchMessages::kUsageVhdType, ERROR_SWITCH_USAGE_VHD_TYPE),
    TOVRA_USAGE("VHDSIZE", SwitchMessages::kUsageVhdSize, ERROR_SWITCH_USAGE_VHD_SIZE),
};
#undef TOVRA_USAGE

const SwitchUsage* findUsageRow(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const SwitchUsage& row : kSwitchUsage) {
        if (equalNoCase(row.name, name))
            return &row;
    }
    return nullptr;
}

void handleScriptSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleScriptSwitch");
    if (rest[0] != '=' || rest[1] == '\0')
        RaiseSwitchUsageError(name, SwitchMessages::kUsageName);
    SwitchState& s = state();
    s.scriptFile = rest + 1;
    if (!openSwitchFile(s.scriptFile))
        RaiseSwitchUsageError(name, SwitchMessages::kUsageName);
    legacyRunFlags().batch = true;
    engineRunFlags().sureMode = true;
    s.scriptLinesRun = 0;
    s.scriptMode = true;
    legacyRunFlags().back = false;
}

// Reads one line of at most limit characters into line (line feed and a
// carriage return before it dropped). False at the end of the file; sets
// tooLong when the line goes on beyond limit.
bool readLine(std::istream& in, std::string& line, std::size_t limit, bool& tooLong)
{
    line.clear();
    tooLong = false;
    if (!in.good())
        return false;
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n')
            break;
        if (c == '\0')
            continue;
        line.push_back(static_cast<char>(c));
        if (line.size() > limit + 1) {
            tooLong = true;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > limit)
        tooLong = true;
    return any;
}

} // namespace

std::span<const SwitchEntry> ownSwitchRows()
{
    return kOwnRows;
}

int getSwitchPassRecord()
{
    return state().passRecord;
}

void setSwitchPassRecord(int pass)
{
    state().passRecord = pass;
}

TransferOption getCurrentTransferOption()
{
    return state().transferOption;
}

void setCurrentTransferOption(TransferOption option)
{
    state().transferOption = option;
}

void setScriptFile(const std::string& name)
{
    SwitchState& s = state();
    s.scriptFile = name;
    s.scriptLinesRun = 0;
    s.scriptMode = !name.empty();
}

const std::string& getScriptFile()
{
    return state().scriptFile;
}

std::uint64_t getScriptLinesRun()
{
    return state().scriptLinesRun;
}

bool isScriptMode()
{
    return state().scriptMode;
}

const std::string& currentScriptLine()
{
    return state().scriptLine;
}

bool readScriptLine(std::string& line)
{
    SwitchState& s = state();
    std::unique_ptr<std::istream> in = openSwitchFile(s.scriptFile);
    if (in == nullptr)
        return false;
    bool tooLong = false;
    for (std::uint64_t i = 0; i < s.scriptLinesRun; ++i) {
        if (!readLine(*in, line, kScriptLineMax, tooLong))
            return false;
    }
    if (!readLine(*in, line, kScriptLineMax, tooLong))
        return false;
    in.reset();
    ++s.scriptLinesRun;
    s.scriptLine = line;
    if (tooLong)
        raiseUsageErrorText(ERROR_SCRIPT_LINE_TOO_LONG, SwitchMessages::kScriptLineTooLong,
                            static_cast<unsigned long long>(s.scriptLinesRun), s.scriptFile.c_str(),
                            static_cast<unsigned>(kScriptLineMax));
    return true;
}

void SetKeywordText(const char* text)
{
    SwitchState& s = state();
    s.cursor = text != nullptr ? text : "";
    s.keyword[0] = '\0';
    s.separator = '\0';
}

char NextKeyword()
{
    SwitchState& s = state();
    const char* end = s.cursor;
    while (*end != '\0' && *end != ',' && *end != '=')
        ++end;
    const std::size_t length = static_cast<std::size_t>(end - s.cursor);
    if (length > kKeywordMax)
        raiseUsageErrorText(ERROR_KEYWORD_TOO_LONG, SwitchMessages::kKeywordTooLong,
                            static_cast<unsigned>(kKeywordMax));
    std::memcpy(s.keyword, s.cursor, length);
    s.keyword[length] = '\0';
    s.separator = *end;
    s.cursor = (*end != '\0') ? end + 1 : end;
    return s.separator;
}

bool GetKeywordValue(const char* name, char* destination, std::size_t destinationSize)
{
    SwitchState& s = state();
    if (!equalNoCase(s.keyword, name))
        return false;
    if (destinationSize == 0 || destination[0] != '\0')
        raiseUsageErrorText(ERROR_DUPLICATE_KEYWORD, SwitchMessages::kDuplicateKeyword, name);
    if (s.separator != '=')
        raiseUsageErrorText(ERROR_EQUAL_EXPECTED_AFTER, SwitchMessages::kEqualExpectedAfter, name);
    NextKeyword();
    if (s.separator != ',' && s.separator != '\0')
        raiseUsageErrorText(ERROR_COMA_OR_NULL_EXPECTED_AFTER, SwitchMessages::kComaOrNullExpectedAfter,
                            maskSecrets(s.keyword).c_str());
    const std::size_t length = std::strlen(s.keyword);
    if (length >= destinationSize)
        SwitchForms::raiseValueTooLong(name, destinationSize - 1);
    std::memcpy(destination, s.keyword, length + 1);
    NextKeyword();
    return true;
}

const char* getCurrentKeyword()
{
    return state().keyword;
}

char getKeywordSeparator()
{
    return state().separator;
}

const char* getKeywordCursor()
{
    return state().cursor;
}

void setKeywordCursor(const char* cursor)
{
    state().cursor = cursor != nullptr ? cursor : "";
}

std::span<const SwitchUsage> getSwitchUsageTable()
{
    return kSwitchUsage;
}

std::int32_t FindSwitchUsage(const char* name)
{
    const SwitchUsage* row = findUsageRow(name);
    return row != nullptr ? row->messageId : -1;
}

const char* FindSwitchUsageText(const char* name)
{
    const SwitchUsage* row = findUsageRow(name);
    return row != nullptr ? row->text : nullptr;
}

SwitchUsageText switchUsageOf(const char* name)
{
    const SwitchUsage* row = findUsageRow(name);
    if (row == nullptr)
        return SwitchUsageText("");
    return {static_cast<std::uint32_t>(row->messageId), row->text};
}

void RaiseSwitchUsageError(const char* name, SwitchUsageText usage)
{
    const std::string text = usage.id != 0 ? getMessageTextOr(usage.id, usage.text) : std::string(usage.text);
    raiseUsageError(static_cast<int>(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS), name != nullptr ? name : "", text.c_str());
}

void raiseUsageErrorText(int messageId, const char* format, ...)
{
    useSwitchMessages();
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0)
        text[0] = '\0';
    const std::shared_ptr<GError> error = makeGError(GError::Usage, messageId, text, false);
    throw GError(*error);
}

} // namespace Tovra
