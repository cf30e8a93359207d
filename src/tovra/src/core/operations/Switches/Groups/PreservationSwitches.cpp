#include "tovra/src/core/operations/Switches/Groups/PreservationSwitches.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/base/MessageIds/LayoutMessages.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/operations/Switches/Locators.h"

#include "tovra/src/core/base/DebugLog.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/PathGrammar/PathGrammar.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kClassName = "PreservationSwitches";

using namespace SwitchForms;

void logTexts(const std::string& param, const std::string& newParam)
{
    DebugPrintf("Param=%s\n", param.c_str());
    DebugPrintf("newParam=%s\n", newParam.c_str());
}

// Replaces each "@MATCHDISK" identifier at the start of the list or right
// behind a ',' by the path prefix of the volume it names.
std::string resolveMatchDisks(std::string param)
{
    std::string newParam;
    DebugPrintf("Converting @MATCHDISK's\n");
    for (;;) {
        logTexts(param, newParam);
        if (Filesystem::isMatchDiskIdentifier(ExtLib::narrowStringToUcs2(param.substr(0, 10)))) {
            std::vector<char> prefix(std::max(param.size() + 1, kLocatorOutputSize));
            const std::size_t consumed = processPreserveMatchDiskIdentifier(param.c_str(), prefix.data(), prefix.size());
            newParam += prefix.data();
            DebugPrintf("Processed @MATCHDISK\n");
            logTexts(param, newParam);
            param.erase(0, std::min(consumed, param.size()));
        }
        const std::size_t comma = param.find(',');
        if (comma == std::string::npos) {
            newParam += param;
            DebugPrintf("Looping\n");
            logTexts(param, newParam);
            return newParam;
        }
        DebugPrintf("Found Delimiter. ");
        logTexts(param, newParam);
        newParam.append(param, 0, comma + 1);
        param.erase(0, comma + 1);
        DebugPrintf("Looping\n");
        logTexts(param, newParam);
    }
}

std::string withoutQuotes(std::string path)
{
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    return path;
}

struct PreservedEntry {
    std::string oldPath;
    std::string newPath;
};

// Splits path[=newpath][,path[=newpath]...]; an entry without a path of its
// own is refused before anything is registered.
std::vector<PreservedEntry> splitPreserveList(const std::string& list, const char* switchName)
{
    std::vector<PreservedEntry> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        const std::string entry = list.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        PreservedEntry preserved;
        preserved.oldPath = withoutQuotes(entry.substr(0, equals));
        if (equals != std::string::npos)
            preserved.newPath = withoutQuotes(entry.substr(equals + 1));
        if (preserved.oldPath.empty())
            RaiseSwitchUsageError(switchName, "");
        entries.push_back(std::move(preserved));
        if (comma == std::string::npos)
            return entries;
        start = comma + 1;
    }
}

void registerEntries(const std::string& list, bool mustExist, const char* switchName)
{
    DebugPrintf("Adding directory entries\n");
    const std::vector<PreservedEntry> entries = splitPreserveList(list, switchName);
    Utilities::ConfigurationRef store = settings();
    for (const PreservedEntry& entry : entries) {
        DebugPrintf("Registering directory\n");
        DebugPrintf("oldname=%s\n", entry.oldPath.c_str());
        DebugPrintf("newname=%s\n", entry.newPath.c_str());
        ProtectedFiles::setPreserveFileSetting(store, entry.oldPath, entry.newPath, mustExist);
    }
}

// PRESERVE and PRESERVEIFEXISTS; rest is the uncut text behind the name.
void handlePreserve(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handlePreserve");
    if (rest[0] != '=' || rest[1] == '\0')
        RaiseSwitchUsageError(name, "");
    // The name as typed decides, whichever row matched.
    SetKeywordText(text);
    NextKeyword();
    const bool mustExist = equalNoCase(getCurrentKeyword(), "PRESERVE");
    registerEntries(resolveMatchDisks(rest + 1), mustExist, name);
}

void handlePreserveDest(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handlePreserveDest");
    if (rest[0] != '=' || rest[1] < '1' || rest[1] > '9')
        RaiseSwitchUsageError(name, LayoutMessages::kUsageEquals);
    ProtectedFiles::setPreserveDestination(settings(), atoiValue(rest + 1));
}

void handleRecoveredImageDelete(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleRecoveredImageDelete");
    requireNone(name, rest);
    ProtectedFiles::setRecoveredImageDisposition(settings(), false);
}

void handleUnpreserveImage(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleUnpreserveImage");
    requireNone(name, rest);
    ProtectedFiles::setImageDeletion(settings());
}

void handlePreserveCompact(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handlePreserveCompact");
    requireNone(name, rest);
    settings().set(Utilities::Keys::kCompact, true);
}

void handleMetadataFolder(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleMetadataFolder");
    preservationOptions().preserveMetadataDir = requireValue(name, rest);
}

void handleRecover(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handleRecover");
    requireNone(name, rest);
    preservationOptions().recoverPreserved = true;
}

const SwitchEntry kRows[] = {
    {"PRESERVE", &handlePreserve, SwitchPass::Options, 1},
    {"PRESERVECOMPACT", &handlePreserveCompact, SwitchPass::Options, 0},
    {"PRESERVEIFEXISTS", &handlePreserve, SwitchPass::Options, 1},
    {"PRESERVEDEST", &handlePreserveDest, SwitchPass::Options, 0},
    {"PRESERVEDIMAGEDELETEAFTERCLONE", &handleRecoveredImageDelete, SwitchPass::Options, 0},
    {"UNPRESERVEIMAGE", &handleUnpreserveImage, SwitchPass::Options, 0},
    {"PFILE", &handleMetadataFolder, SwitchPass::Options, 0},
    {"RECOVER", &handleRecover, SwitchPass::Options, 0},
};

} // namespace

std::span<const SwitchEntry> preservationSwitchRows()
{
    return kRows;
}

} // namespace Tovra
