#include "Utilities/CommandLine/CommandLineCollector.h"

#include "Core/Exception.h"
#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/CommandLine/SwitchReader.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Text/Utf8ToUCS2Translator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "CommandLineCollector";

// How much of a refused argument its error shows.
constexpr std::size_t kShownLength = 40;

[[noreturn]] void refuse(const Tovra::Core::SourceLocation& location, const std::string& text)
{
    throw XArgumentRefused(location, std::make_shared<Tovra::Core::ErrorString>(text));
}

std::string lineText(unsigned int lineNumber, const std::string& fileName)
{
    return "Line " + std::to_string(lineNumber) + " of argument file '" + fileName + "'";
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool splitSwitchArgument(const std::string& argument, std::string& name, std::string& value)
{
    if (argument.size() > CommandLineCollector::kMaxArgumentLength) {
        // Only the switch name is shown: its value may hold a password.
        const std::size_t equals = argument.find('=');
        const std::size_t shown = std::min(kShownLength, equals == std::string::npos ? argument.size() : equals + 1);
        refuse(TOVRA_HERE, "Argument longer than " + std::to_string(CommandLineCollector::kMaxArgumentLength) +
                               " characters: '" + argument.substr(0, shown) + "...'");
    }
    return readSwitchWord(argument, name, value);
}

CommandLineCollector::CommandLineCollector(int argc, const char* const* argv, const std::string& prefix)
    : filePrefix(prefix)
{
    Tovra::Core::TraceScope scope(kClassName, "constructor");
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        if (argv[i] != nullptr) {
            collect(argv[i]);
        }
    }
    removeIgnoredArguments();
    applyUtilitiesSwitches();
}

bool CommandLineCollector::isArgumentFile(const std::string& argument) const
{
    // An empty prefix marks nothing: every argument would name a file.
    if (filePrefix.empty() || argument.size() < filePrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < filePrefix.size(); ++i) {
        if (upperSwitchChar(argument[i]) != upperSwitchChar(filePrefix[i])) {
            return false;
        }
    }
    return true;
}

void CommandLineCollector::collect(const std::string& argument)
{
    if (isArgumentFile(argument)) {
        readArgumentFile(argument.substr(filePrefix.size()));
    } else {
        remaining.push_back(argument);
    }
}

void CommandLineCollector::readArgumentFile(const std::string& fileName)
{
    Tovra::Core::TraceScope scope(kClassName, "readArgumentFile");
    for (const std::string& done : filesRead) {
        if (done == fileName) {
            return;
        }
    }
    filesRead.push_back(fileName);

    FileHandle file(Tovra::Core::openProgramFile(fileName, "r"));
    // The shell's own absolute name, where the machine has no such file.
    if (!file && !fileName.empty() && fileName.front() == '/')
        file.reset(std::fopen(fileName.c_str(), "r"));
    if (!file) {
        failedFile = fileName;
        fileFailed = true;
        return;
    }

    const Utf8ToUCS2TranslatorFormat& utf8 = Utf8ToUCS2TranslatorFormat::instance();
    const std::size_t markLength = utf8.getSignatureLength();
    bool markSeen = false;
    unsigned int lineNumber = 0;
    std::string line;
    for (;;) {
        line.clear();
        int c;
        // Room for one carriage return after the longest line.
        while ((c = std::getc(file.get())) != EOF && c != '\n') {
            if (c == '\0') {
                refuse(TOVRA_HERE, lineText(lineNumber + 1, fileName) +
                                       " holds a NUL byte; argument files are 8-bit or UTF-8 text");
            }
            if (line.size() > kMaxArgumentLength) {
                refuse(TOVRA_HERE, lineText(lineNumber + 1, fileName) + " is longer than " +
                                       std::to_string(kMaxArgumentLength) + " characters");
            }
            line.push_back(static_cast<char>(c));
        }
        if (c == EOF && std::ferror(file.get())) {
            failedFile = fileName;
            fileFailed = true;
            return;
        }
        if (c == EOF && line.empty()) {
            return;
        }
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > kMaxArgumentLength) {
            refuse(TOVRA_HERE, lineText(lineNumber, fileName) + " is longer than " +
                                   std::to_string(kMaxArgumentLength) + " characters");
        }

        std::size_t first = 0;
        std::size_t last = line.size();
        while (first < last && isSpace(line[first])) {
            ++first;
        }
        while (last > first && isSpace(line[last - 1])) {
            --last;
        }
        if (first < last) {
            if (!markSeen && last - first >= markLength &&
                utf8.matchesSignature(reinterpret_cast<const std::uint8_t*>(line.data() + first))) {
                markSeen = true;
                // The mark is no text of the line: trim as if it were absent.
                first += markLength;
                while (first < last && isSpace(line[first])) {
                    ++first;
                }
            }
        }
        if (first < last) {
            std::string argument = line.substr(first, last - first);
            if (argument.size() > 1 && argument.back() == '"') {
                argument.pop_back();
            }
            if (!argument.empty() && argument.front() == '"') {
                argument.erase(0, 1);
            }
            collect(argument);
        }
        if (c == EOF) {
            return;
        }
    }
}

void CommandLineCollector::removeIgnoredArguments()
{
    std::string name;
    std::string value;
    for (auto it = remaining.begin(); it != remaining.end();) {
        splitSwitchArgument(*it, name, value);
        const std::string upperName = upperSwitchName(name);
        if (upperName == "UTF8" || upperName == "SGT") {
            it = remaining.erase(it);
        } else {
            ++it;
        }
    }
}

void CommandLineCollector::applyUtilitiesSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "applyUtilitiesSwitches");
    ConfigurationServer* server = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    if (server == nullptr) {
        return;
    }
    std::string name;
    std::string value;
    for (std::size_t i = 0; i < remaining.size();) {
        splitSwitchArgument(remaining[i], name, value);
        const int result = server->handleArgument(name, value);
        if (result == ConfigurationServer::kArgumentApplied) {
            taken.push_back(remaining[i]);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (result == ConfigurationServer::kArgumentRejected) {
            rejectedSwitch = name;
            return;
        } else {
            ++i;
        }
    }
}

} // namespace Tovra::Utilities
