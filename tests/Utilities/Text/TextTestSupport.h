// Helpers for the text translator tests: feeding a translator as its
// callers do, and reference conversions by the iconv command.
#pragma once

#include "Utilities/Resources/ResourceTestSupport.h"
#include "Utilities/Text/UCS2Translator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextTest {

using Bytes = std::vector<std::uint8_t>;
using ResourceTest::TempDir;

// Reads the bytes through the translator the way the stream translator
// does: getBytesWanted bytes at a time, putFirstBytes for the first chunk of
// a character, putBytes for the rest, and the end-of-source flush.
inline std::u16string feed(Tovra::Utilities::UCS2Translator& translator, const Bytes& bytes)
{
    std::u16string out;
    std::size_t at = 0;
    char16_t unit = 0;
    for (;;) {
        if (translator.getChar(unit)) {
            out.push_back(unit);
            continue;
        }
        std::size_t n = std::min<std::size_t>(translator.getBytesWanted(), bytes.size() - at);
        if (n == 0)
            break;
        translator.putFirstBytes(bytes.data() + at, n);
        at += n;
        for (;;) {
            if (translator.getChar(unit)) {
                out.push_back(unit);
                break;
            }
            n = std::min<std::size_t>(translator.getBytesWanted(), bytes.size() - at);
            if (n == 0) {
                translator.putBytes(bytes.data() + at, 0);
                if (translator.getChar(unit))
                    out.push_back(unit);
                break;
            }
            translator.putBytes(bytes.data() + at, n);
            at += n;
        }
    }
    return out;
}

// Encodes each unit with putChar and getBytes.
inline Bytes encode(Tovra::Utilities::UCS2Translator& translator, const std::u16string& text)
{
    Bytes out;
    std::uint8_t buffer[8];
    for (char16_t unit : text) {
        std::size_t n = translator.putChar(unit, buffer, sizeof buffer);
        out.insert(out.end(), buffer, buffer + n);
        while (!translator.isEmpty()) {
            n = translator.getBytes(buffer, sizeof buffer);
            if (n == 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
    }
    return out;
}

inline std::u16string fromUtf16Le(const Bytes& bytes)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
}

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline bool haveIconv()
{
    return ResourceTest::haveTool("iconv");
}

struct IconvResult {
    int exitCode;
    Bytes output;
};

// iconv -f from -t to over the input; with dropInvalid (-c) iconv leaves out
// what it cannot convert.
inline IconvResult runIconv(const TempDir& dir, const std::string& from, const std::string& to, const Bytes& input,
                            bool dropInvalid = false)
{
    const std::string in = dir.file("iconv-in");
    const std::string out = dir.file("iconv-out");
    ResourceTest::writeFile(in, input);
    std::remove(out.c_str());
    std::vector<std::string> args = {"iconv"};
    if (dropInvalid)
        args.push_back("-c");
    args.insert(args.end(), {"-f", from, "-t", to, "-o", out, in});
    const int rc = ResourceTest::runTool(args);
    return {rc, ResourceTest::readFile(out)};
}

// Runs a program (no shell) with its standard output going to a file.
inline int runToolTo(const std::vector<std::string>& args, const std::string& outputFile)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace TextTest
