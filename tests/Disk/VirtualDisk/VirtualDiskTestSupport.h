// Scratch folders, raw test images and qemu-img for the virtual-disk tests.
#pragma once

#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tovra::Disk::Testing {

// Owns one temporary directory for as long as the object lives: the destructor removes it with
// everything inside, so tests need not delete their files one by one. Copying is deleted because
// two owners would both remove the same directory.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tovra-vdisk-XXXXXX";
        const char* made = mkdtemp(pattern);
        // An empty path_ marks a failed mkdtemp and keeps the destructor from running rm at all.
        path_ = made ? made : "";
    }
    ~ScratchFolder()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Gives the exit code of the shell running the command, or -1 when it did not exit normally. A
// program the shell cannot find gives 127, so a comparison with 0 covers that case too.
inline int runCommand(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Output of a command (stdout only).
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // Appends by count, so output longer than the buffer or holding zero bytes arrives whole;
        // a count of 0 ends the loop at the end of the stream or on an error.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline bool haveQemuImg()
{
    return runCommand("qemu-img --version") == 0;
}

// A macro because GTEST_SKIP returns from the function it stands in: here that must be the test
// body. The do-while makes it one statement that takes a semicolon.
#define TOVRA_REQUIRE_QEMU_IMG()                                                                                       \
    do {                                                                                                               \
        if (!::Tovra::Disk::Testing::haveQemuImg())                                                                    \
            GTEST_SKIP() << "qemu-img is not installed";                                                               \
    } while (0)

// Bytes of a disk with data, zero runs and repeated sectors, so that sparse
// and allocated areas both occur.
inline std::vector<std::uint8_t> patternDisk(std::uint64_t sectors, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(sectors * 512, 0);
    std::mt19937 random(seed);
    for (std::uint64_t s = 0; s < sectors; ++s) {
        // Sectors 0 to 1535 get random bytes, 1536 to 3071 stay zero, 3072 to 6143 are filled and
        // region 4 is zero again. A disk of 64 sectors is therefore all data.
        const std::uint64_t region = s / 1536; // 768 KiB regions
        if (region % 3 == 1)
            continue; // a zero region
        for (std::size_t i = 0; i < 512; ++i)
            bytes[s * 512 + i] = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
    return TestSupport::fileContent<std::vector<std::uint8_t>>(path);
}

// Patches bytes of a file in place.
inline void patchFile(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    // Opening with in and out together keeps the present content and needs an existing file; out
    // alone would empty it.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint64_t fileSize(const std::string& path)
{
    // A file that cannot be examined counts as 0 bytes, the same as an empty one.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Bytes the file takes on its file system.
inline std::uint64_t allocatedBytes(const std::string& path)
{
    // st_blocks counts units of 512 bytes whatever the block size of the file system, and holes
    // are not in it.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// "virtual size" of qemu-img info, in bytes; 0 when it cannot be read.
inline std::uint64_t qemuVirtualSize(const std::string& path, const std::string& format)
{
    const std::string out = commandOutput("qemu-img info --output=json -f " + format + " '" + path + "'");
    const std::string key = "\"virtual-size\":";
    const std::size_t at = out.find(key);
    if (at == std::string::npos)
        return 0;
    // strtoull skips the blank after the colon and stops at the first character that is no digit.
    return std::strtoull(out.c_str() + at + key.size(), nullptr, 10);
}

} // namespace Tovra::Disk::Testing

#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"

#include <functional>
#include <sstream>

namespace Tovra::Disk::Testing {

// The message id and text of the fault the call raises; id 0 when none.
struct CaughtFault {
    std::uint32_t messageId = 0;
    std::string text;
};

// Other exception types pass through and fail the test that made the call.
inline CaughtFault catchFault(const std::function<void()>& call)
{
    CaughtFault caught;
    try {
        call();
    } catch (const VirtualDiskFault& fault) {
        std::ostringstream text;
        fault.error->write(text);
        caught.text = text.str();
        // A fault carrying another error type gets an id of all ones, so that it is not taken for
        // 0, which means no fault.
        if (auto* error = dynamic_cast<const ErrorVirtualDisk*>(fault.error.get()))
            caught.messageId = error->getMessageId();
        else
            caught.messageId = 0xFFFFFFFF;
    }
    return caught;
}

} // namespace Tovra::Disk::Testing
