// Helpers shared by the message resource tests: temporary folders, external
// tools, hand-built .mo images and zip archives.
#pragma once

#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ResourceTest {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-res-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline Bytes readFile(const std::string& path)
{
    return TestSupport::fileContent<Bytes>(path);
}

inline std::string readText(const std::string& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool haveTool(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a program with its arguments (no shell); stdin from a file when given.
// Gives the exit code, or -1 when it could not be run.
inline int runTool(const std::vector<std::string>& args, const std::string& stdinFile = {})
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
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

inline void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& out, std::uint32_t v, bool bigEndian = false)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? (3 - i) * 8 : i * 8;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline void set32(Bytes& out, std::size_t pos, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (i * 8));
}

inline Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A gettext .mo image; the pairs are written in the order given.
inline Bytes buildMo(const std::vector<std::pair<std::string, std::string>>& pairs, bool bigEndian = false)
{
    const auto n = static_cast<std::uint32_t>(pairs.size());
    const std::uint32_t idTable = 28;
    const std::uint32_t strTable = idTable + 8 * n;
    std::uint32_t stringPos = strTable + 8 * n;
    Bytes head;
    put32(head, 0x950412DEu, bigEndian);
    put32(head, 0, bigEndian);
    put32(head, n, bigEndian);
    put32(head, idTable, bigEndian);
    put32(head, strTable, bigEndian);
    put32(head, 0, bigEndian);
    put32(head, 0, bigEndian);
    Bytes ids, strs, strings;
    for (const auto& [id, str] : pairs) {
        put32(ids, static_cast<std::uint32_t>(id.size()), bigEndian);
        put32(ids, stringPos, bigEndian);
        strings.insert(strings.end(), id.begin(), id.end());
        strings.push_back(0);
        stringPos += static_cast<std::uint32_t>(id.size()) + 1;
    }
    for (const auto& [id, str] : pairs) {
        put32(strs, static_cast<std::uint32_t>(str.size()), bigEndian);
        put32(strs, stringPos, bigEndian);
        strings.insert(strings.end(), str.begin(), str.end());
        strings.push_back(0);
        stringPos += static_cast<std::uint32_t>(str.size()) + 1;
    }
    Bytes out = head;
    out.insert(out.end(), ids.begin(), ids.end());
    out.insert(out.end(), strs.begin(), strs.end());
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

inline Bytes rawDeflate(const Bytes& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct ZipEntry {
    ZipEntry(std::string name_, Bytes data_, std::uint16_t method_ = 0, std::uint8_t host_ = 0,
             std::uint16_t flags_ = 0, Bytes centralExtra_ = {}, std::uint32_t attributes_ = 0)
        : name(std::move(name_)), data(std::move(data_)), method(method_), host(host_), flags(flags_),
          centralExtra(std::move(centralExtra_)), attributes(attributes_)
    {
    }

    std::string name;
    Bytes data;
    std::uint16_t method = 0;
    std::uint8_t host = 0;
    std::uint16_t flags = 0;
    Bytes centralExtra;
    std::uint32_t attributes = 0;
    std::uint16_t time = 0x6000;
    std::uint16_t date = 0x5A21;
};

struct ZipArchive {
    std::vector<ZipEntry> entries;
    std::string comment;

    Bytes build() const
    {
        Bytes out, central;
        for (const ZipEntry& e : entries) {
            const auto offset = static_cast<std::uint32_t>(out.size());
            const Bytes body = e.method == 8 ? rawDeflate(e.data) : e.data;
            const auto crc = static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
            put32(out, 0x04034B50u);
            put16(out, 20);
            put16(out, e.flags);
            put16(out, e.method);
            put16(out, e.time);
            put16(out, e.date);
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(body.size()));
            put32(out, static_cast<std::uint32_t>(e.data.size()));
            put16(out, static_cast<std::uint32_t>(e.name.size()));
            put16(out, 0);
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.insert(out.end(), body.begin(), body.end());

            put32(central, 0x02014B50u);
            central.push_back(20);
            central.push_back(e.host);
            put16(central, 20);
            put16(central, e.flags);
            put16(central, e.method);
            put16(central, e.time);
            put16(central, e.date);
            put32(central, crc);
            put32(central, static_cast<std::uint32_t>(body.size()));
            put32(central, static_cast<std::uint32_t>(e.data.size()));
            put16(central, static_cast<std::uint32_t>(e.name.size()));
            put16(central, static_cast<std::uint32_t>(e.centralExtra.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, e.attributes);
            put32(central, offset);
            central.insert(central.end(), e.name.begin(), e.name.end());
            central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
        }
        const auto centralOffset = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), central.begin(), central.end());
        put32(out, 0x06054B50u);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint32_t>(entries.size()));
        put16(out, static_cast<std::uint32_t>(entries.size()));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, centralOffset);
        put16(out, static_cast<std::uint32_t>(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
        return out;
    }
};

// Runs the checks of a child process (see RESOURCE_TEST_IN_CHILD) and ends
// it: the failures go to stderr, where the parent shows them.
template <class Body>
[[noreturn]] void runChildChecks(Body&& body)
{
    body();
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs a callable in a child process, so that it can load the process-wide
// catalogue; the test fails when any expectation inside failed.
#define RESOURCE_TEST_IN_CHILD(body) \
    EXPECT_EXIT(::ResourceTest::runChildChecks(body), ::testing::ExitedWithCode(0), "")

} // namespace ResourceTest
