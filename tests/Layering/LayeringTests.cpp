// The layering of the source tree, read from the files: a unit (a component,
// or a folder of the engine core, the disk layer or the filesystem layer)
// includes only units below it, no folders anywhere include one another in a
// cycle, and the libraries' DEPENDS point down, cover what their sources
// include and form no cycle; and a class or free function a header declares
// is defined in its own unit or a lower one, never above it.
#include "DefinitionScan.h"
#include "PlantedTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(TOVRA_SOURCE_TREE) / "src";

// The components, lowest first, in the order of the Layout; Platform, the
// stand-in for the operating system, lies below them all.
const std::vector<std::string> kComponents = {
    "Platform",
    "Core",
    "Corvane",
    "Utilities",
    "Hal",
    "Win32",
    "XmlReader",
    "Gui",
    "Disk",
    "Filesystem",
    "WindowsRegistry",
    "ComplexStream",
    "OpticalMedia",
    "TovraImageFile/TovraImageFileCommon",
    "TovraImageFile/ImageFileNTFSPartition",
    "Efi",
    "TvRegUpd",
    "Startup",
    "tovra/src/rml",
    "tovra/src/amcast/net",
    "tovra/src/core",
    "tovra/src/app",
};

// The engine core's units ("tovra/src/core/<wing>/<Folder>"), lowest first;
// "base" is the base wing's own files, the lowest unit but for the message
// ids; "system" and "controls" are wings of their own files. Each wing's
// folders lie together, in the order of the wings below.
const std::vector<std::vector<std::string>> kEngineCoreFolders = {
    // The base: message ids, errors, texts, the debug log.
    {"base/MessageIds"},
    {"base"},
    // The run's options and state, progress and the seams the interface fills.
    {"run/Progress"},
    {"run/RunOptions"},
    {"run/QuestionCallback"},
    {"run/RunState"},
    {"run/TracePrinters"},
    {"run/ErrorCallback"},
    // The image format: the record head, the codec, the records and headers.
    {"format/RecordHead"},
    {"format/ImageCodec"},
    {"format/ImageLayout"},
    // The disks, tapes, files, the peer link and the clone points.
    {"targets/DiskTable"},
    {"targets/RecoveryServer"},
    {"targets/SectorIo"},
    {"targets/DriveList"},
    {"targets/Tape"},
    {"targets/PeerLink"},
    {"targets/TargetDevice"},
    {"targets/ClonePoint"},
    {"targets/DiskReports"},
    {"targets/Locking"},
    {"targets/Fingerprint"},
    // Partition types and tables, LVM, volume settings.
    {"layout/Lvm"},
    {"layout/VolumeSettings"},
    {"layout/OsLayout"},
    {"layout/PartitionTypes"},
    {"layout/PartitionTable"},
    // The disks behind the peer link and the dispatch of disk requests.
    {"network/PathNames"},
    {"network/PeerDisks"},
    {"network/Dispatch"},
    // The image file: its spans, its reading, writing and check.
    {"images/SpanFiles"},
    {"images/ImageFile"},
    // The copy drivers, the boot loaders inside their volumes and the table that picks a driver.
    {"drivers/SkipFiles"},
    {"drivers/ReplacementFiles"},
    {"drivers/NtfsFileOperations"},
    {"drivers/Ext"},
    {"drivers/Lilo"},
    {"drivers/Syslinux"},
    {"drivers/Grub"},
    {"drivers/CopyDriver"},
    {"drivers/Ext/Driver"},
    {"drivers/Fat"},
    {"drivers/Xfs"},
    {"drivers/RawCopy"},
    {"drivers/Ntfs"},
    {"drivers/DriverTable"},
    // The destination's layout and the files preserved on it.
    {"destination/DestinationLayout"},
    {"destination/FilePreservation"},
    // The MBR, the UEFI entries, the virtual floppy.
    {"boot/UefiEntries"},
    {"boot/MbrUpdate"},
    {"boot/VirtualFloppy"},
    // The switches, the copy operations, the peer that runs them, and the
    // operations' set-ups.
    {"operations/Switches"},
    {"operations/CopyOperations"},
    {"operations/PeerSlave"},
    {"operations/OperationSetup"},
    // The interface.
    {"system"},
    {"controls"},
    {"interface/screens"},
    {"interface/ProgressScreens"},
    {"interface/OptionsPanel"},
    {"interface/FileRequester"},
    {"interface/Pickers"},
    {"interface/OperationSetups"},
    // The start-up.
    {"startup/EndOfRun"},
    {"startup/CloneEngine"},
    {"startup/Main"},
};

// The legacy interface's folders: its system, controls and screens and the
// progress screens, panels, pickers and operation setups built on them. The
// engine below reaches the interface only through its seams (the question
// callback, Progress/, the run state's message pump), which the interface
// fills when it starts.
const std::set<std::string> kInterfaceFolders = {"system",
                                                 "controls",
                                                 "interface/screens",
                                                 "interface/ProgressScreens",
                                                 "interface/OptionsPanel",
                                                 "interface/FileRequester",
                                                 "interface/Pickers",
                                                 "interface/OperationSetups"};
// The start-up above the interface: the entry, the clone engine it hands
// the run to, and the end of a run (its handlers and abort report).
const std::set<std::string> kStartUpFolders = {"startup/EndOfRun", "startup/CloneEngine", "startup/Main"};

struct Include {
    std::string file; // relative to src/, with '/'
    int line;
    std::string path; // as written between the quotes
};

bool isSourceFile(const fs::path& file)
{
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".inl", ".ipp", ".c", ".cc", ".cpp"};
    return kExtensions.count(file.extension().string()) != 0;
}

// The path of a quoted #include on the line, or empty.
std::string quotedInclude(const std::string& text)
{
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text[at] != '#')
        return {};
    at = text.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || text.compare(at, 7, "include") != 0)
        return {};
    at = text.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || text[at] != '"')
        return {};
    const std::size_t end = text.find('"', at + 1);
    return end == std::string::npos ? std::string() : text.substr(at + 1, end - at - 1);
}

// The quoted includes of the sources below folder, their files relative to
// root (src/ unless a test plants a tree of its own).
std::vector<Include> includesBelow(const fs::path& folder, const fs::path& root = kSource)
{
    std::vector<Include> found;
    if (!fs::is_directory(folder))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || !isSourceFile(entry.path()))
            continue;
        const std::string file = fs::relative(entry.path(), root).generic_string();
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::string path = quotedInclude(text);
            if (!path.empty())
                found.push_back({file, line, std::move(path)});
        }
    }
    return found;
}

// The unit whose folder holds path (relative to src/): the longest match;
// -1 for none.
int unitOf(const std::vector<std::string>& units, const std::string& path)
{
    int best = -1;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::string prefix = units[i] + "/";
        if (path.compare(0, prefix.size(), prefix) == 0 && (best < 0 || units[i].size() > units[best].size()))
            best = static_cast<int>(i);
    }
    return best;
}

// Every include in a unit's files of a unit above it, as "file:line: ...".
std::vector<std::string> upwardIncludes(const std::vector<std::string>& units, const fs::path& root = kSource)
{
    std::vector<std::string> found;
    for (std::size_t i = 0; i < units.size(); ++i) {
        for (const Include& include : includesBelow(root / units[i], root)) {
            const int own = unitOf(units, include.file);
            const int to = unitOf(units, include.path);
            if (own == static_cast<int>(i) && to > own)
                found.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" + include.path +
                                "\" of " + units[to] + ", above " + units[own]);
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The targets a component's CMakeLists.txt makes (tovra_library,
// add_executable) and the targets each links (DEPENDS of tovra_library,
// target_link_libraries), comments left out.
struct Targets {
    std::vector<std::string> made;
    std::map<std::string, std::vector<std::string>> links;
};

Targets readTargets(const fs::path& cmakeLists)
{
    std::ifstream in(cmakeLists);
    std::string text;
    std::string line;
    while (std::getline(in, line))
        text += line.substr(0, line.find('#')) + "\n";

    Targets targets;
    std::size_t at = 0;
    while ((at = text.find('(', at)) != std::string::npos) {
        std::size_t start = at;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_'))
            --start;
        const std::string command = text.substr(start, at - start);
        const std::size_t end = text.find(')', at);
        if (end == std::string::npos)
            break;
        std::istringstream words(text.substr(at + 1, end - at - 1));
        at = end + 1;
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        if (args.empty())
            continue;
        if (command == "tovra_library" || command == "add_executable") {
            targets.made.push_back(args[0]);
            auto depends = std::find(args.begin(), args.end(), "DEPENDS");
            if (command == "tovra_library" && depends != args.end())
                targets.links[args[0]].insert(targets.links[args[0]].end(), depends + 1, args.end());
        } else if (command == "target_link_libraries") {
            for (std::size_t i = 1; i < args.size(); ++i)
                if (args[i] != "PUBLIC" && args[i] != "PRIVATE" && args[i] != "INTERFACE")
                    targets.links[args[0]].push_back(args[i]);
        }
    }
    return targets;
}

// The components' targets: each component's first target, and the links
// between the components' targets.
struct Graph {
    std::vector<std::string> target;      // by component index
    std::map<std::string, int> component; // by target
    std::map<std::string, std::vector<std::string>> links;
};

Graph readGraph()
{
    Graph graph;
    std::map<std::string, std::vector<std::string>> allLinks;
    for (std::size_t i = 0; i < kComponents.size(); ++i) {
        const Targets targets = readTargets(kSource / kComponents[i] / "CMakeLists.txt");
        graph.target.push_back(targets.made.empty() ? std::string() : targets.made.front());
        for (const std::string& made : targets.made)
            graph.component[made] = static_cast<int>(i);
        for (const auto& [from, to] : targets.links)
            allLinks[from].insert(allLinks[from].end(), to.begin(), to.end());
    }
    for (const auto& [from, to] : allLinks)
        for (const std::string& target : to)
            if (graph.component.count(from) != 0 && graph.component.count(target) != 0)
                graph.links[from].push_back(target);
    return graph;
}

std::set<std::string> reachable(const Graph& graph, const std::string& from)
{
    std::set<std::string> seen;
    std::vector<std::string> open = {from};
    while (!open.empty()) {
        const std::string next = open.back();
        open.pop_back();
        auto links = graph.links.find(next);
        if (links == graph.links.end())
            continue;
        for (const std::string& target : links->second)
            if (seen.insert(target).second)
                open.push_back(target);
    }
    return seen;
}

TEST(Layering, EveryComponentDirectoryHasItsPlaceInTheOrder)
{
    std::vector<std::string> missing;
    for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
        if (entry.path().filename() != "CMakeLists.txt")
            continue;
        const std::string folder = fs::relative(entry.path().parent_path(), kSource).generic_string();
        if (std::find(kComponents.begin(), kComponents.end(), folder) == kComponents.end())
            missing.push_back(folder);
    }
    EXPECT_TRUE(missing.empty()) << "components without a place in the order:\n" << joined(missing);
}

TEST(Layering, TheBuildListsTheComponentsInTheSameOrder)
{
    std::ifstream in(fs::path(TOVRA_SOURCE_TREE) / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t start = all.find("set(TOVRA_COMPONENTS");
    ASSERT_NE(start, std::string::npos);
    std::istringstream words(all.substr(start + 20, all.find(')', start) - start - 20));
    std::vector<std::string> listed;
    for (std::string word; words >> word;)
        listed.push_back(word);
    EXPECT_EQ(listed, kComponents);
}

TEST(Layering, ComponentsIncludeOnlyComponentsBelowThem)
{
    const std::vector<std::string> upward = upwardIncludes(kComponents);
    EXPECT_TRUE(upward.empty()) << joined(upward);
}

const std::string kEngineCore = "tovra/src/core/";

// The engine core's unit of path (relative to src/): the unit of its folder,
// or of the top-level files; -1 outside the core or in a folder without a
// place.
int engineCoreUnitOf(const std::string& path)
{
    if (path.compare(0, kEngineCore.size(), kEngineCore) != 0)
        return -1;
    const std::string rest = path.substr(kEngineCore.size());
    // The longest folder of the order that holds the file.
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < kEngineCoreFolders.size(); ++i)
        for (const std::string& folder : kEngineCoreFolders[i])
            if (rest.compare(0, folder.size() + 1, folder + "/") == 0 && folder.size() + 1 > bestLength) {
                best = static_cast<int>(i);
                bestLength = folder.size() + 1;
            }
    return best;
}

// The engine core's wings, lowest first: floors, each including only the
// wings below it.
const std::vector<std::string> kEngineCoreWingOrder = {"base",       "run",    "format",   "targets",     "layout",
                                                       "network",    "images", "drivers",  "destination", "boot",
                                                       "operations", "system", "controls", "interface",   "startup"};
// The wings that are folders of folders (system and controls hold files).
const std::set<std::string> kEngineCoreWings = {"base",       "run",       "format",  "targets",     "layout",
                                                "network",    "images",    "drivers", "destination", "boot",
                                                "operations", "interface", "startup"};

// The wing of a folder of the order ("<wing>/<Folder>", or a wing of files).
std::string wingOf(const std::string& folder)
{
    return folder.substr(0, folder.find('/'));
}

int wingPlace(const std::string& wing)
{
    const auto at = std::find(kEngineCoreWingOrder.begin(), kEngineCoreWingOrder.end(), wing);
    return at == kEngineCoreWingOrder.end() ? -1 : static_cast<int>(at - kEngineCoreWingOrder.begin());
}

// The folder stands in the folder order.
bool listedFolder(const std::string& folder)
{
    for (const std::vector<std::string>& unit : kEngineCoreFolders)
        if (std::find(unit.begin(), unit.end(), folder) != unit.end())
            return true;
    return false;
}

// The engine core's folders on disk: "<wing>/<Folder>" inside a wing, the wing
// itself when it holds files of its own, a folder inside a folder the order
// lists, and the interface's folders the layout keeps at the top.
std::vector<std::string> engineCoreFoldersOnDisk()
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(kSource / kEngineCore)) {
        if (!entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        if (kEngineCoreWings.count(name) == 0) {
            folders.push_back(name);
            continue;
        }
        bool ownFiles = false;
        for (const auto& inner : fs::directory_iterator(entry.path())) {
            if (!inner.is_directory()) {
                if (isSourceFile(inner.path()))
                    ownFiles = true;
                continue;
            }
            const std::string folder = name + "/" + inner.path().filename().string();
            folders.push_back(folder);
            // A folder inside it that the order places on a floor of its own.
            for (const auto& nested : fs::directory_iterator(inner.path()))
                if (nested.is_directory() && listedFolder(folder + "/" + nested.path().filename().string()))
                    folders.push_back(folder + "/" + nested.path().filename().string());
        }
        if (ownFiles)
            folders.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

TEST(Layering, EngineCoreWingsStandInFloors)
{
    // Each wing's folders lie together in the folder order, the wings in
    // their own order.
    int floor = 0;
    std::string last = "base/MessageIds";
    for (const std::vector<std::string>& unit : kEngineCoreFolders) {
        for (const std::string& folder : unit) {
            const int place = wingPlace(wingOf(folder));
            EXPECT_GE(place, 0) << folder << " lies in no wing of the wing order";
            EXPECT_GE(place, floor) << folder << " lies above " << last
                                    << " in the folder order, below it in the wings";
            floor = std::max(floor, place);
            last = folder;
        }
    }
    // No file includes a file of a wing above its own.
    std::vector<std::string> upward;
    for (const Include& include : includesBelow(kSource / kEngineCore)) {
        if (include.path.compare(0, kEngineCore.size(), kEngineCore) != 0)
            continue;
        const std::string own = wingOf(include.file.substr(kEngineCore.size()));
        const std::string to = wingOf(include.path.substr(kEngineCore.size()));
        if (wingPlace(to) > wingPlace(own))
            upward.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" + include.path +
                             "\" of the wing " + to + ", above " + own);
    }
    EXPECT_TRUE(upward.empty()) << joined(upward);
}

TEST(Layering, EngineCoreHoldsOnlyWingsAndTheInterfacesFolders)
{
    std::vector<std::string> loose;
    for (const auto& entry : fs::directory_iterator(kSource / kEngineCore)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() ? kEngineCoreWings.count(name) == 0 && name != "system" && name != "controls"
                                 : isSourceFile(entry.path()))
            loose.push_back(name);
    }
    EXPECT_TRUE(loose.empty()) << joined(loose);
}

TEST(Layering, EveryEngineCoreFolderHasOnePlaceInTheOrder)
{
    std::vector<std::string> listed;
    for (const std::vector<std::string>& unit : kEngineCoreFolders)
        listed.insert(listed.end(), unit.begin(), unit.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end()) << "a folder listed twice";
    EXPECT_EQ(listed, engineCoreFoldersOnDisk());
}

// Every include in the engine core of a file of a folder above its own.
std::vector<std::string> engineCoreUpwardIncludes(const fs::path& root = kSource)
{
    std::vector<std::string> upward;
    for (const Include& include : includesBelow(root / kEngineCore, root)) {
        const int own = engineCoreUnitOf(include.file);
        const int to = engineCoreUnitOf(include.path);
        if (own >= 0 && to > own)
            upward.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" + include.path +
                             "\", above its folder");
    }
    return upward;
}

TEST(Layering, EngineCoreFoldersIncludeOnlyFoldersBelowThem)
{
    const std::vector<std::string> upward = engineCoreUpwardIncludes();
    EXPECT_TRUE(upward.empty()) << joined(upward);
}

TEST(Layering, TheCopyDriverTableIncludesNoDriver)
{
    // The table lists the rows each kind defines beside its driver; it and
    // the row's header name no driver's file.
    const std::set<std::string> files = {kEngineCore + "drivers/DriverTable/CopyDriverTable.h",
                                         kEngineCore + "drivers/DriverTable/CopyDriverTable.cpp",
                                         kEngineCore + "drivers/CopyDriver/CopyDriverRow.h"};
    const std::string drivers = kEngineCore + "drivers/";
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const Include& include : includesBelow(kSource / kEngineCore / "drivers")) {
        if (files.count(include.file) == 0)
            continue;
        seen.insert(include.file);
        if (include.path.compare(0, drivers.size(), drivers) != 0)
            continue;
        const std::string folder =
            include.path.substr(drivers.size(), include.path.find('/', drivers.size()) - drivers.size());
        if (folder != "CopyDriver" && folder != "DriverTable")
            found.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" + include.path + "\"");
    }
    EXPECT_EQ(seen, files);
    EXPECT_TRUE(found.empty()) << joined(found);
}

// The engine core's folder of path (relative to src/), as the order names
// it ("<wing>/<Folder>", or "base" for the base wing's own files); none
// outside the core.
std::optional<std::string> engineCoreFolderOf(const std::string& path)
{
    const int unit = engineCoreUnitOf(path);
    if (unit < 0)
        return std::nullopt;
    const std::string rest = path.substr(kEngineCore.size());
    std::string best;
    for (const std::string& folder : kEngineCoreFolders[unit])
        if (rest.compare(0, folder.size() + 1, folder + "/") == 0 && folder.size() > best.size())
            best = folder;
    return best;
}

// 0 the engine, 1 the interface, 2 the start-up.
int partOf(const std::string& folder)
{
    if (kStartUpFolders.count(folder) != 0)
        return 2;
    return kInterfaceFolders.count(folder) != 0 ? 1 : 0;
}

TEST(Layering, OnlyTheInterfaceAndTheStartUpIncludeTheInterface)
{
    std::vector<std::string> wrong;
    for (const Include& include : includesBelow(kSource / kEngineCore)) {
        const std::optional<std::string> own = engineCoreFolderOf(include.file);
        const std::optional<std::string> to = engineCoreFolderOf(include.path);
        if (own && to && partOf(*to) == 1 && partOf(*own) == 0)
            wrong.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" + include.path +
                            "\" of the interface (" + *to + ") from the engine");
    }
    EXPECT_TRUE(wrong.empty()) << joined(wrong);
}

// The classes the interface's own folders declare ("class X" or "struct X"
// opening a definition in a header).
std::set<std::string> interfaceClassNames()
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / kEngineCore / "interface")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        for (std::string text; std::getline(in, text);) {
            std::istringstream words(text);
            std::string keyword;
            std::string name;
            if (!(words >> keyword >> name) || (keyword != "class" && keyword != "struct"))
                continue;
            std::string rest;
            words >> rest;
            if (!name.empty() && std::isupper(static_cast<unsigned char>(name[0])) &&
                (rest == "{" || rest == ":" || rest == "final" || name.back() == '{'))
                names.insert(name.back() == '{' ? name.substr(0, name.size() - 1) : name);
        }
    }
    return names;
}

bool namesWord(const std::string& text, const std::string& word)
{
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        const bool before = at > 0 && isWordChar(text[at - 1]);
        const bool after = at + word.size() < text.size() && isWordChar(text[at + word.size()]);
        if (!before && !after)
            return true;
    }
    return false;
}

// The line with the text of its string literals left out: a message that
// says "Screen" names no class.
std::string withoutStringLiterals(const std::string& text)
{
    std::string code;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (quoted && text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '"' && (quoted || i == 0 || text[i - 1] != '\'')) {
            quoted = !quoted;
            code += '"';
            continue;
        }
        if (!quoted)
            code += text[i];
    }
    return code;
}

// The engine reaches the interface through callbacks the interface installs,
// never through a declaration of one of its classes, which an include check
// alone cannot see.
TEST(Layering, TheEngineNamesNoClassOfTheInterface)
{
    const std::set<std::string> names = interfaceClassNames();
    EXPECT_TRUE(names.count("OldTovraUI") != 0) << "the interface's classes were not found";
    std::vector<std::string> named;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / kEngineCore)) {
        if (!entry.is_regular_file() || !isSourceFile(entry.path()))
            continue;
        const std::string file = fs::relative(entry.path(), kSource).generic_string();
        const std::optional<std::string> folder = engineCoreFolderOf(file);
        if (!folder || partOf(*folder) != 0)
            continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line)
            for (const std::string& name : names)
                if (namesWord(withoutStringLiterals(text), name))
                    named.push_back(file + ":" + std::to_string(line) + ": names the interface's " + name);
    }
    EXPECT_TRUE(named.empty()) << joined(named);
}

TEST(Layering, TheInterfaceLiesAboveTheEngineAndBelowTheStartUp)
{
    for (const std::string& folder : kInterfaceFolders)
        EXPECT_GE(engineCoreUnitOf(kEngineCore + folder + "/"), 0) << folder << " has no place in the order";
    for (const std::string& folder : kStartUpFolders)
        EXPECT_GE(engineCoreUnitOf(kEngineCore + folder + "/"), 0) << folder << " has no place in the order";
    int highest = 0;
    std::string highestFolder = "base/MessageIds";
    for (const std::vector<std::string>& unit : kEngineCoreFolders) {
        for (const std::string& folder : unit) {
            EXPECT_EQ(partOf(folder), partOf(unit.front())) << folder << " shares a unit with " << unit.front();
            EXPECT_GE(partOf(folder), highest) << folder << " lies above " << highestFolder;
            if (partOf(folder) > highest) {
                highest = partOf(folder);
                highestFolder = folder;
            }
        }
    }
}

TEST(Layering, DependsPointDownWithoutACycle)
{
    const Graph graph = readGraph();
    for (std::size_t i = 0; i < kComponents.size(); ++i)
        EXPECT_FALSE(graph.target[i].empty()) << kComponents[i] << " makes no target";

    for (const auto& [from, to] : graph.links)
        for (const std::string& target : to)
            EXPECT_LT(graph.component.at(target), graph.component.at(from))
                << from << " DEPENDS " << target << ", which is not below it";

    // Depth-first search; a link back to a target on the path is a cycle.
    std::map<std::string, int> state; // 1 on the path, 2 done
    std::vector<std::string> path;
    std::vector<std::string> cycles;
    std::function<void(const std::string&)> visit = [&](const std::string& target) {
        state[target] = 1;
        path.push_back(target);
        auto links = graph.links.find(target);
        if (links != graph.links.end()) {
            for (const std::string& next : links->second) {
                if (state[next] == 1) {
                    std::string cycle;
                    for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
                        cycle += *at + " -> ";
                    cycles.push_back(cycle + next);
                } else if (state[next] == 0) {
                    visit(next);
                }
            }
        }
        path.pop_back();
        state[target] = 2;
    };
    for (const auto& [target, component] : graph.component)
        if (state[target] == 0)
            visit(target);
    EXPECT_TRUE(cycles.empty()) << joined(cycles);
}

TEST(Layering, DependsCoverWhatEachComponentIncludes)
{
    const Graph graph = readGraph();
    std::map<std::string, std::string> missing; // link -> first include that needs it
    for (std::size_t i = 0; i < kComponents.size(); ++i) {
        const std::set<std::string> reach = reachable(graph, graph.target[i]);
        for (const Include& include : includesBelow(kSource / kComponents[i])) {
            const int to = unitOf(kComponents, include.path);
            if (unitOf(kComponents, include.file) != static_cast<int>(i) || to < 0 || to == static_cast<int>(i))
                continue;
            if (reach.count(graph.target[to]) == 0)
                missing.emplace(graph.target[i] + " does not depend on " + graph.target[to],
                                include.file + ":" + std::to_string(include.line));
        }
    }
    std::vector<std::string> lines;
    for (const auto& [link, where] : missing)
        lines.push_back(link + " (" + where + ")");
    EXPECT_TRUE(missing.empty()) << joined(lines);
}

// ---- the folders of the disk and filesystem layers -------------------------

// A component whose folders are layered: its folders, lowest first.
struct LayeredComponent {
    std::string component;
    std::vector<std::string> folders;
};

const std::vector<LayeredComponent> kLayeredComponents = {
    {"Disk",
     {// errors and the drive back-ends
      "Errors", "Pci", "Usb", "Scsi", "DriveAccessHelpers", "Ata", "Cache", "Access", "ErrorClassifier",
      // drives and their manager
      "AsyncIo", "Drive", "DiskManager",
      // block devices
      "IoRequest", "BlockDevice", "CompoundDevice", "CachedDevice", "StreamDevice", "Optical", "VolumeMove",
      // the partition graph and its formats
      "PartitionNode", "DiskFormat", "VolumeEvents", "DynamicDisk", "ReservedPartition", "VolumeProperties",
      "TreeHelpers", "Properties", "Lvm", "VolumeContainer",
      // the system's volumes, snapshots and mounted disks
      "Volume", "Snapshot", "VolumeManager", "OsBootDrive", "OsVolumesDisk", "DiskMounter", "VirtualDisk", "MemoryDisk",
      "GraphDump"}},
    {"Filesystem",
     {// the filesystem-neutral ground
      "Fingerprint", "Format", "Descriptor", "OsVolumeCheck", "Path", "Share", "Status", "Lfo", "Adapters",
      "BlockDevice", "FreeSpace", "Ini", "Proxy", "Host", "PathGrammar", "Http", "Types", "Neutral", "Events",
      // the engines
      "AltFilesystem", "Ext", "Fat", "LinuxSwap", "Ntfs",
      // what names every engine, and the services over them
      "TypeBuilder", "Formatter", "Manager", "Defrag", "Mounter", "Proprietary", "FileAccessManager", "FileOperations",
      "UndoLog", "VolumeAttributes", "IdentifierConversion",
      // the recovery filesystem of preserved files
      "Preservation"}},
};

// The folder of path (relative to src/) inside component, "" for its own
// files; null outside it.
std::optional<std::string> folderIn(const std::string& component, const std::string& path)
{
    const std::string prefix = component + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string rest = path.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

std::vector<std::string> foldersOnDisk(const fs::path& folder)
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    return folders;
}

TEST(LayeredFolders, EveryDiskAndFilesystemFolderHasOnePlaceInTheOrder)
{
    for (const LayeredComponent& layered : kLayeredComponents) {
        std::vector<std::string> listed = layered.folders;
        std::sort(listed.begin(), listed.end());
        EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end())
            << layered.component << ": a folder listed twice";
        EXPECT_EQ(listed, foldersOnDisk(kSource / layered.component)) << layered.component;
    }
}

TEST(LayeredFolders, DiskAndFilesystemFoldersIncludeOnlyFoldersBelowThem)
{
    std::vector<std::string> upward;
    for (const LayeredComponent& layered : kLayeredComponents) {
        const auto place = [&](const std::string& path) {
            const std::optional<std::string> folder = folderIn(layered.component, path);
            if (!folder)
                return -1;
            const auto at = std::find(layered.folders.begin(), layered.folders.end(), *folder);
            return at == layered.folders.end() ? -1 : static_cast<int>(at - layered.folders.begin());
        };
        for (const Include& include : includesBelow(kSource / layered.component)) {
            const int own = place(include.file);
            const int to = place(include.path);
            if (own >= 0 && to > own)
                upward.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" + include.path +
                                 "\" of " + layered.component + "/" + layered.folders[to] + ", above its folder");
        }
    }
    EXPECT_TRUE(upward.empty()) << joined(upward);
}

// The unit of path (relative to src/) for the cycle check: its component and
// the folder in it ("" for the component's own files), the engine core's
// folders by their unit in the order; empty outside the components.
std::string cycleUnitOf(const std::string& path)
{
    const int component = unitOf(kComponents, path);
    if (component < 0)
        return {};
    if (kComponents[component] + "/" == kEngineCore) {
        const int unit = engineCoreUnitOf(path);
        if (unit >= 0)
            return kEngineCore + kEngineCoreFolders[unit].front();
    }
    return kComponents[component] + "/" + folderIn(kComponents[component], path).value_or("");
}

// The cycles of a graph whose edges carry the first include that makes
// them: one line per cycle, then one per edge inside it, as "file:line".
std::vector<std::string> includeCycles(std::map<std::string, std::map<std::string, std::string>>& edges,
                                       const std::string& kind)
{
    // Tarjan's strongly connected components; each of more than one folder
    // is a cycle.
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> cycles;
    std::function<void(const std::string&)> connect = [&](const std::string& unit) {
        index[unit] = low[unit] = static_cast<int>(index.size());
        stack.push_back(unit);
        onStack.insert(unit);
        for (const auto& [next, where] : edges[unit]) {
            if (index.count(next) == 0) {
                connect(next);
                low[unit] = std::min(low[unit], low[next]);
            } else if (onStack.count(next) != 0) {
                low[unit] = std::min(low[unit], index[next]);
            }
        }
        if (low[unit] != index[unit])
            return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.push_back(member);
        } while (member != unit);
        if (component.size() > 1)
            cycles.push_back(component);
    };
    std::vector<std::string> units;
    for (const auto& [from, to] : edges)
        units.push_back(from);
    for (const std::string& unit : units)
        if (index.count(unit) == 0)
            connect(unit);

    std::vector<std::string> lines;
    for (const std::vector<std::string>& cycle : cycles) {
        const std::set<std::string> members(cycle.begin(), cycle.end());
        lines.push_back("a cycle of " + std::to_string(members.size()) + " " + kind + ":");
        for (const std::string& from : members)
            for (const auto& [to, where] : edges[from])
                if (members.count(to) != 0)
                    lines.push_back("  " + where + ": " + from +
                                    (where.find(" defines ") != std::string::npos ? " needs " : " includes ") + to);
    }
    return lines;
}

TEST(LayeredFolders, NoFoldersAnywhereIncludeOneAnotherInACycle)
{
    // The folder graph, each edge with the first include that makes it.
    std::map<std::string, std::map<std::string, std::string>> edges;
    for (const Include& include : includesBelow(kSource)) {
        const std::string from = cycleUnitOf(include.file);
        const std::string to = cycleUnitOf(include.path);
        if (!from.empty() && !to.empty() && from != to)
            edges[from].emplace(to, include.file + ":" + std::to_string(include.line));
    }
    const std::vector<std::string> lines = includeCycles(edges, "folders");
    std::cout << "folder include cycles in src/: "
              << std::count_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.compare(0, 2, "  ") != 0; })
              << "\n";
    EXPECT_TRUE(lines.empty()) << joined(lines);
}

// The include graph of the directories of src/, each edge with the first
// include that makes it; an include is taken beside its file first, then
// from src/.
std::map<std::string, std::map<std::string, std::string>> directoryIncludes(const fs::path& root = kSource)
{
    std::map<std::string, std::map<std::string, std::string>> edges;
    for (const Include& include : includesBelow(root, root)) {
        const fs::path directory = fs::path(include.file).parent_path();
        fs::path target = (directory / include.path).lexically_normal();
        if (!fs::is_regular_file(root / target)) {
            target = fs::path(include.path).lexically_normal();
            if (!fs::is_regular_file(root / target))
                continue;
        }
        const std::string from = directory.generic_string();
        const std::string to = target.parent_path().generic_string();
        if (from != to)
            edges[from].emplace(to, include.file + ":" + std::to_string(include.line));
    }
    return edges;
}

// Every directory of src/ against every other: a folder and its own
// subfolders too. An include is taken beside its file first, then from src/.
TEST(LayeredFolders, NoDirectoriesIncludeOneAnotherInACycle)
{
    std::map<std::string, std::map<std::string, std::string>> edges = directoryIncludes();
    const std::vector<std::string> lines = includeCycles(edges, "directories");
    EXPECT_TRUE(lines.empty()) << joined(lines);
}

// A header's directory needs, at link time, the directory that defines what
// it declares; with the includes, the cycles of directories that need one
// another.
std::vector<std::string> linkTimeCycles(const fs::path& root)
{
    std::map<std::string, std::map<std::string, std::string>> edges = directoryIncludes(root);
    const auto anyFloor = [](const std::string&) { return Layering::DefinitionScan::Floor{}; };
    for (const Layering::DefinitionScan::Placed& placed : Layering::DefinitionScan(root, anyFloor).definitions()) {
        const std::string to = fs::path(placed.file).parent_path().generic_string();
        for (const std::string& header : placed.headers) {
            const std::string from = fs::path(header).parent_path().generic_string();
            if (from == to)
                continue;
            edges[from].emplace(to, placed.file + ":" + std::to_string(placed.line) + " defines " + placed.name +
                                        " of " + header);
        }
    }
    return includeCycles(edges, "directories at link time");
}

// No directories may need one another in a cycle at link time.
TEST(LayeredFolders, NoDirectoriesNeedOneAnotherInACycleAtLinkTime)
{
    const std::vector<std::string> lines = linkTimeCycles(kSource);
    EXPECT_TRUE(lines.empty()) << joined(lines);
}

// The floor of a file for the definition check: its component, and its
// unit there for the engine core and the layered components (-1 elsewhere).
Layering::DefinitionScan::Floor floorOf(const std::string& path)
{
    const int component = unitOf(kComponents, path);
    if (component < 0)
        return {};
    if (kComponents[component] + "/" == kEngineCore)
        return {component, engineCoreUnitOf(path)};
    for (const LayeredComponent& layered : kLayeredComponents) {
        if (layered.component != kComponents[component])
            continue;
        const auto at = std::find(layered.folders.begin(), layered.folders.end(),
                                  folderIn(layered.component, path).value_or(""));
        return {component, at == layered.folders.end() ? -1 : static_cast<int>(at - layered.folders.begin())};
    }
    return {component, -1};
}

// An include check cannot see a definition placed above its header, which
// ties the lower library to the upper one at link time.
TEST(LayeredFolders, WhatAHeaderDeclaresIsDefinedOnItsFloorOrBelow)
{
    const std::vector<std::string> above = Layering::DefinitionScan(kSource, floorOf).definitionsAboveTheirHeaders();
    EXPECT_TRUE(above.empty()) << joined(above);
}

// The checks on a tree of their own: a tree that keeps the layering, then
// one file planted that breaks it, which the check names.
using LayeringOnAPlantedTree = Layering::PlantedTree;

TEST_F(LayeringOnAPlantedTree, EachCheckNamesTheFilePlantedAgainstIt)
{
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        Files sound;
        std::pair<std::string, std::string> planted;
        std::function<std::vector<std::string>(const fs::path&)> check;
    };
    const auto componentsUpward = [](const fs::path& root) { return upwardIncludes(kComponents, root); };
    const auto directoryCycles = [](const fs::path& root) {
        std::map<std::string, std::map<std::string, std::string>> edges = directoryIncludes(root);
        return includeCycles(edges, "directories");
    };
    const auto linkCycles = [](const fs::path& root) { return linkTimeCycles(root); };
    const auto definedAbove = [](const fs::path& root) {
        return Layering::DefinitionScan(root, floorOf).definitionsAboveTheirHeaders();
    };
    const std::string core = kEngineCore;
    const std::string thing = "#pragma once\nnamespace Tovra {\nclass Thing {\npublic:\n    void run();\n"
                              "    void stop();\n};\n}\n";
    const std::vector<Case> cases = {
        {"an include of a component above",
         {{"Disk/Reader.cpp", "#include \"Core/Thing.h\"\n"}, {"Core/Thing.h", thing}},
         {"Core/Writer.cpp", "#include \"Disk/Reader.h\"\n"},
         componentsUpward},
        {"an include of an engine-core folder above",
         {{core + "startup/Main/Entry.cpp", "#include \"" + core + "base/Thing.h\"\n"}, {core + "base/Thing.h", thing}},
         {core + "base/Reader.cpp", "#include \"" + core + "startup/Main/Entry.h\"\n"},
         engineCoreUpwardIncludes},
        {"two directories including one another",
         {{"a/Thing.h", thing}, {"a/b/Reader.h", "#include \"a/Thing.h\"\n"}},
         {"a/Writer.cpp", "#include \"a/b/Reader.h\"\n"},
         directoryCycles},
        {"a header defined in a directory that includes it",
         {{"a/Thing.h", thing},
          {"a/Thing.cpp", "#include \"a/Thing.h\"\nnamespace Tovra {\nvoid Thing::run() {}\n}\n"},
          {"a/b/Reader.cpp", "#include \"a/Thing.h\"\n"}},
         {"a/b/Stop.cpp", "#include \"a/Thing.h\"\nnamespace Tovra {\nvoid Thing::stop() {}\n}\n"},
         linkCycles},
        {"a definition a floor above its header",
         {{"Core/Thing.h", thing},
          {"Core/Thing.cpp", "#include \"Core/Thing.h\"\nnamespace Tovra {\nvoid Thing::run() {}\n}\n"},
          {"Disk/Reader.cpp", "#include \"Core/Thing.h\"\n"}},
         {"Disk/Stop.cpp", "#include \"Core/Thing.h\"\nnamespace Tovra {\nvoid Thing::stop() {}\n}\n"},
         definedAbove},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_);
        for (const auto& [file, text] : c.sound)
            write(file, text);
        EXPECT_TRUE(c.check(root_).empty()) << c.what << ": the sound tree\n" << joined(c.check(root_));
        write(c.planted.first, c.planted.second);
        const std::string found = joined(c.check(root_));
        EXPECT_NE(found.find(c.planted.first), std::string::npos) << c.what << ":\n" << found;
    }
}

} // namespace

namespace {

// The line pattern by which the build puts a source among those whose objects
// every consumer links whole (cmake/Tovra.cmake), CMake's escapes undone.
std::string messageTablePattern()
{
    std::ifstream in(fs::path(TOVRA_SOURCE_TREE) / "cmake" / "Tovra.cmake");
    const std::string head = "set(TOVRA_MESSAGE_TABLE_DEFINITION \"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) != 0)
            continue;
        const std::string quoted = line.substr(head.size(), line.rfind('"') - head.size());
        std::string pattern;
        for (std::size_t i = 0; i < quoted.size(); ++i)
            pattern += quoted[i] == '\\' && i + 1 < quoted.size() ? quoted[++i] : quoted[i];
        return pattern;
    }
    return {};
}

// Whether the nearest CMakeLists.txt at or above the folder makes a library
// with tovra_library.
bool builtByTovraLibrary(fs::path folder)
{
    for (; folder.string().size() >= kSource.string().size(); folder = folder.parent_path()) {
        const fs::path lists = folder / "CMakeLists.txt";
        if (!fs::exists(lists))
            continue;
        std::ifstream in(lists);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("tovra_library(", 0) == 0)
                return true;
        return false;
    }
    return false;
}

} // namespace

// A message table registers itself from a static object, which the linker
// drops with its object file when nothing names the file. The build links the
// files whose lines match its pattern whole; a table defined any other way
// (in a header, static, in a function, written otherwise) is left out.
TEST(Layering, EveryMessageTableIsWhereTheBuildLinksItWhole)
{
    const std::string pattern = messageTablePattern();
    ASSERT_FALSE(pattern.empty()) << "cmake/Tovra.cmake sets no TOVRA_MESSAGE_TABLE_DEFINITION";
    const std::regex registering(pattern);
    const std::regex anyDefinition(R"(\bStringTable\s+[A-Za-z_][A-Za-z0-9_]*\s*[({])");
    std::vector<std::string> outside;
    int tables = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
        if (!entry.is_regular_file() || !isSourceFile(entry.path()))
            continue;
        std::ifstream in(entry.path());
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line.find("StringTable") == std::string::npos || !std::regex_search(line, anyDefinition))
                continue;
            ++tables;
            const std::string where = entry.path().lexically_relative(kSource).string() + ":" + std::to_string(number);
            if (entry.path().extension() != ".cpp" || !std::regex_search(line, registering) ||
                !builtByTovraLibrary(entry.path().parent_path()))
                outside.push_back(where + ": " + line);
        }
    }
    EXPECT_GT(tables, 0);
    EXPECT_TRUE(outside.empty()) << joined(outside);
}
