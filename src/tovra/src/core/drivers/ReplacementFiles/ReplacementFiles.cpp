#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/base/GError.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <iterator>
#include <memory>

namespace Tovra {

namespace {

constexpr const char* kClassName = "ReplacementFiles";

using Utilities::StringTableEntry;

const StringTableEntry kReplacementMessages[] = {
    {"ERROR_REPLACEMENT_FILE_NOT_IN_DESTINTATION_PARTITION", ERROR_REPLACEMENT_FILE_NOT_IN_DESTINTATION_PARTITION,
     "Replacement file '%s' was not found in the destination partition"},
    {"ERROR_REPLACEMENT_ENV_NOT_FOUND", ERROR_REPLACEMENT_ENV_NOT_FOUND,
     "Configuration changes can not be performed using a Virtual Partition because the image contains an old "
     "Tovra client or no Tovra client."},
    {"ERROR_CANT_OPEN_SOURCE_REPLACE_FILE", ERROR_CANT_OPEN_SOURCE_REPLACE_FILE,
     "Can't open source replacement file %s"},
};

const Utilities::StringTable kReplacementMessageTable(kReplacementMessages, std::size(kReplacementMessages));

struct State {
    std::vector<ReplacementFileEntry> entries;
    std::unique_ptr<std::istream> open;
};

State& state()
{
    static State s;
    return s;
}

std::string upperCased(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool addReplacementFile(const std::string& searchName, const std::string& replacementName)
{
    Core::TraceScope scope(kClassName, "addReplacementFile");
    (void)&kReplacementMessageTable;
    if (searchName.size() > kReplacementNameMax || replacementName.size() > kReplacementNameMax)
        return false;
    std::vector<ReplacementFileEntry>& entries = state().entries;
    const std::string name = upperCased(searchName);
    if (std::any_of(entries.begin(), entries.end(), [&](const ReplacementFileEntry& e) { return e.searchName == name; }))
        return false;
    entries.push_back({name, replacementName, false});
    return true;
}

const std::vector<ReplacementFileEntry>& replacementFiles()
{
    return state().entries;
}

void clearReplacementFiles()
{
    closeReplacementFile();
    state().entries.clear();
}

void openReplacementFile(std::size_t index)
{
    Core::TraceScope scope(kClassName, "openReplacementFile");
    closeReplacementFile();
    ReplacementFileEntry& entry = state().entries.at(index);
    std::unique_ptr<std::istream> stream = Core::openProgramFileForReading(entry.replacementName);
    if (!stream)
        raiseUsageError(static_cast<int>(ERROR_CANT_OPEN_SOURCE_REPLACE_FILE), entry.replacementName.c_str());
    state().open = std::move(stream);
    entry.used = true;
}

bool setupReplacementFile(const std::string& fileName)
{
    Core::TraceScope scope(kClassName, "setupReplacementFile");
    closeReplacementFile();
    const std::vector<ReplacementFileEntry>& entries = state().entries;
    if (entries.empty() || fileName.size() > kReplacementNameMax)
        return false;
    const std::string name = upperCased(fileName);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].searchName == name) {
            openReplacementFile(i);
            return true;
        }
    }
    return false;
}

std::size_t updateFileContents(std::uint8_t* block, std::size_t length)
{
    std::istream* in = state().open.get();
    if (in == nullptr || length == 0)
        return 0;
    in->read(reinterpret_cast<char*>(block), static_cast<std::streamsize>(length));
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in->gcount(), 0));
    if (got < length)
        closeReplacementFile();
    return got;
}

void closeReplacementFile()
{
    state().open.reset();
}

void checkReplacementFilesUsed()
{
    Core::TraceScope scope(kClassName, "checkReplacementFilesUsed");
    for (const ReplacementFileEntry& entry : state().entries) {
        if (entry.used)
            continue;
        if (entry.searchName == "VVPCFG.BIN")
            raiseUsageError(static_cast<int>(ERROR_REPLACEMENT_ENV_NOT_FOUND));
        raiseUsageError(static_cast<int>(ERROR_REPLACEMENT_FILE_NOT_IN_DESTINTATION_PARTITION),
                        entry.searchName.c_str());
    }
}

} // namespace Tovra
