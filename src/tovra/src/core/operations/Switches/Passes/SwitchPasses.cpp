#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"

#include "tovra/src/core/operations/Switches/Groups/SwitchGroups.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "SwitchTable";

bool isPrefixRow(const SwitchEntry& row) noexcept
{
    return Utilities::isPrefixSwitchName(row.name);
}

bool rowMatches(const SwitchEntry& row, const char* text, std::size_t& matched) noexcept
{
    return Utilities::switchNameMatches(row.name, text, matched);
}

std::vector<SwitchEntry> assembleTable()
{
    std::vector<std::span<const SwitchEntry>> groups = {ownSwitchRows()};
    const std::vector<std::span<const SwitchEntry>> listed = switchGroups();
    groups.insert(groups.end(), listed.begin(), listed.end());
    return assembleSwitchTable(groups);
}

const std::vector<SwitchEntry>* gTableOverride = nullptr;

// The switch text (behind its leading character) with its secrets masked,
// for messages.
std::string maskedSwitchText(const char* text)
{
    return maskSecrets(std::string("-") + text).substr(1);
}

} // namespace

const std::vector<SwitchEntry>& getSwitchTable()
{
    if (gTableOverride != nullptr)
        return *gTableOverride;
    static const std::vector<SwitchEntry> table = assembleTable();
    return table;
}

std::vector<SwitchEntry> assembleSwitchTable(std::span<const std::span<const SwitchEntry>> groups)
{
    std::vector<SwitchEntry> rows;
    for (const std::span<const SwitchEntry>& group : groups)
        rows.insert(rows.end(), group.begin(), group.end());
    // A prefix row catches only what no full name takes.
    std::stable_partition(rows.begin(), rows.end(), [](const SwitchEntry& row) { return !isPrefixRow(row); });
    return rows;
}

ScopedSwitchTable::ScopedSwitchTable(std::vector<SwitchEntry> rows)
    : rows_(std::move(rows)), previous_(gTableOverride)
{
    gTableOverride = &rows_;
}

ScopedSwitchTable::~ScopedSwitchTable()
{
    gTableOverride = previous_;
}

const SwitchEntry* findSwitchEntry(const char* text)
{
    std::size_t matched = 0;
    for (const SwitchEntry& row : getSwitchTable()) {
        if (rowMatches(row, text, matched))
            return &row;
    }
    return nullptr;
}

void ProcessSwitch(char* text, int lo, int hi, TransferOption transferOption)
{
    Core::TraceScope scope(kClassName, "ProcessSwitch");
    if (transferOption != OPTION_NONE)
        setCurrentTransferOption(transferOption);
    if (text == nullptr || !Utilities::isSwitchLead(text[0]))
        raiseUsageError(static_cast<int>(ERROR_ARGS_MUST_BE_PRECEEDED_WITH));

    char* const full = text + 1;
    const std::size_t fullLength = std::strlen(full);
    char copy[kSwitchTextMax + 1];
    std::memcpy(copy, full, std::min(fullLength, kSwitchTextMax));
    copy[std::min(fullLength, kSwitchTextMax)] = '\0';

    std::size_t matched = 0;
    for (const SwitchEntry& row : getSwitchTable()) {
        if (!rowMatches(row, copy, matched))
            continue;
        const int pass = Utilities::passNumber(row.pass);
        if (pass < lo || pass > hi)
            return;
        if (row.rawText != 0) {
            row.handler(row.name, copy, full + matched);
            return;
        }
        // A cut copy would run a different switch than the one given.
        if (fullLength > kSwitchTextMax)
            raiseUsageErrorText(ERROR_SWITCH_TOO_LONG, SwitchMessages::kSwitchTooLong, row.name,
                                static_cast<unsigned>(kSwitchTextMax));
        row.handler(row.name, copy, copy + matched);
        return;
    }
    if (lo <= kUnknownSwitchPass && kUnknownSwitchPass <= hi)
        raiseUsageError(static_cast<int>(ERROR_INVALID_SWITCH), maskedSwitchText(full).c_str());
}

void runServerSwitches(TransferOption transferOption)
{
    std::vector<std::string> pending;
    pending.swap(cloneArguments().serverSwitches);
    for (const std::string& text : pending) {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        ProcessSwitch(buffer.data(), kFirstSwitchPass, kLastSwitchPass, transferOption);
    }
}

void ProcessArgumentsToPass(int n)
{
    Core::TraceScope scope(kClassName, "ProcessArgumentsToPass");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* arguments = dynamic_cast<TovraArgumentManager*>(manager.getObjectByName("TovraArgumentManager"));
    for (int pass = getSwitchPassRecord() + 1; pass <= n; ++pass) {
        if (arguments == nullptr)
            break;
        // Handlers may append switches; those run in the same pass.
        for (std::size_t i = 0; i < arguments->getSwitches().size(); ++i) {
            const std::string& switchText = arguments->getSwitches()[i];
            std::unique_ptr<char[]> copy(new char[switchText.size() + 1]);
            std::memcpy(copy.get(), switchText.c_str(), switchText.size() + 1);
            ProcessSwitch(copy.get(), pass, pass, OPTION_NONE);
        }
    }
    setSwitchPassRecord(n);
}

void GetArguments(int count, char** texts)
{
    Core::TraceScope scope(kClassName, "GetArguments");
    for (int pass = Utilities::passNumber(SwitchPass::Debug); pass <= kUnknownSwitchPass; ++pass) {
        for (int i = 0; i < count; ++i)
            ProcessSwitch(texts[i], pass, pass, OPTION_NONE);
    }
}

bool RunScriptLine()
{
    Core::TraceScope scope(kClassName, "RunScriptLine");
    std::string line;
    if (!readScriptLine(line))
        return false;

    // Words are separated by runs of spaces.
    std::vector<char*> words;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            line[i++] = '\0';
            continue;
        }
        words.push_back(&line[i]);
        while (i < line.size() && line[i] != ' ')
            ++i;
    }
    if (words.empty())
        return false;
    GetArguments(static_cast<int>(words.size()), words.data());
    return true;
}

} // namespace Tovra
