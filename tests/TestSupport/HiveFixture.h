// Hives for the tests: a minimal regf file (base block, one 4 KiB bin with
// the root key and its security record), a stream over a host file whose
// Nth write fails, and the real hive tools.
#pragma once

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "TestSupport/FileContent.h"
#include "WindowsRegistry/NtRegistryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace RegistryTest {

using Bytes = std::vector<std::uint8_t>;

// A self-relative descriptor without owner, group or lists.
inline Bytes minimalDescriptor(std::uint8_t tag = 0)
{
    // Revision 1 and control word 0x8004 (self-relative, DACL present), then four offsets left at
    // zero. The tag only changes the last byte, which gives a test descriptors of equal size that
    // differ.
    Bytes sd(20, 0);
    sd[0] = 1;
    sd[2] = 0x04;
    sd[3] = 0x80;
    sd[19] = tag;
    return sd;
}

// Call it again after any later change to the base block, or the stored sum no longer matches. The
// hive must hold at least 0x200 bytes.
inline void setChecksum(Bytes& hive)
{
    Tovra::Core::storeLittleEndian32(hive.data() + 0x1FC, Tovra::WindowsRegistry::NtRegistryFile::checksumOf(hive.data()));
}

// Base block, one bin: root nk at 32 (name "ROOT"), its sk, one free cell.
inline Bytes minimalHive(std::uint32_t minorVersion = 5)
{
    using namespace Tovra::Core;
    Bytes hive(4096 + 4096, 0);
    std::uint8_t* b = hive.data();
    std::memcpy(b, "regf", 4);
    // The two sequence numbers are equal, which marks a hive whose last write was finished.
    storeLittleEndian32(b + 4, 1);
    storeLittleEndian32(b + 8, 1);
    storeLittleEndian32(b + 0x14, 1);
    storeLittleEndian32(b + 0x18, minorVersion);
    storeLittleEndian32(b + 0x20, 1);
    // Cell offsets count from the first bin, not from the file's start: 32 is byte 4096 + 32 =
    // 4128 of the file, just past the bin's header.
    storeLittleEndian32(b + 0x24, 32);
    storeLittleEndian32(b + 0x28, 4096);
    storeLittleEndian32(b + 0x2C, 1);
    std::uint8_t* bin = b + 4096;
    std::memcpy(bin, "hbin", 4);
    storeLittleEndian32(bin + 8, 4096);
    // Root key: cell of 4 + 76 + 4 = 88 bytes.
    std::uint8_t* nk = bin + 32;
    // A negative size marks a cell in use, and it counts its own four bytes.
    storeLittleEndian32(nk, static_cast<std::uint32_t>(-88));
    std::uint8_t* r = nk + 4;
    std::memcpy(r, "nk", 2);
    // Flags: root of the hive (0x04), not to be deleted (0x08), name in one byte per character
    // (0x20). The last is why "ROOT" takes four bytes and its length below is 4.
    storeLittleEndian16(r + 2, 0x2C);
    // 0xFFFFFFFF stands for "no cell": here the parent, then both subkey lists, the value list and
    // the class name. The matching counts stay zero from the buffer's fill.
    storeLittleEndian32(r + 16, 0xFFFFFFFF);
    storeLittleEndian32(r + 28, 0xFFFFFFFF);
    storeLittleEndian32(r + 32, 0xFFFFFFFF);
    storeLittleEndian32(r + 40, 0xFFFFFFFF);
    // 120, directly behind the root key's cell; cells must follow each other without a gap.
    const std::uint32_t skId = 32 + 88;
    storeLittleEndian32(r + 44, skId);
    storeLittleEndian32(r + 48, 0xFFFFFFFF);
    storeLittleEndian16(r + 72, 4);
    std::memcpy(r + 76, "ROOT", 4);
    // Its security record: 4 + 20 + 20 = 44, rounded to 48.
    const Bytes sd = minimalDescriptor();
    std::uint8_t* sk = bin + skId;
    storeLittleEndian32(sk, static_cast<std::uint32_t>(-48));
    std::uint8_t* s = sk + 4;
    std::memcpy(s, "sk", 2);
    // The security records form a ring through these two links; a single record points to itself
    // both ways. The count of 1 after them is the root key's reference.
    storeLittleEndian32(s + 4, skId);
    storeLittleEndian32(s + 8, skId);
    storeLittleEndian32(s + 12, 1);
    storeLittleEndian32(s + 16, static_cast<std::uint32_t>(sd.size()));
    std::memcpy(s + 20, sd.data(), sd.size());
    // 120 + 48 = 168, so the free cell is 4096 - 168 = 3928 bytes and fills the bin exactly. Its
    // positive size marks it free.
    const std::uint32_t freeAt = skId + 48;
    storeLittleEndian32(bin + freeAt, 4096 - freeAt);
    setChecksum(hive);
    return hive;
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes readBytes(const std::string& path)
{
    const std::string text = TestSupport::fileContent(path);
    return Bytes(text.begin(), text.end());
}

// A host file; the write numbered failAt (from 1) writes nothing and raises.
class HostFileStream : public Tovra::Filesystem::LfoStream {
public:
    // The file must exist already, as it is not created here.
    explicit HostFileStream(const std::string& path, bool readOnly = false)
        : fd_(::open(path.c_str(), readOnly ? O_RDONLY : O_RDWR))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
    }
    ~HostFileStream() override { ::close(fd_); }
    std::int64_t getPos() override { return pos_; }
    void setPos(std::int64_t position) override { pos_ = position; }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        // Reads at pos_ without touching the descriptor's own offset. An error returns 0 and
        // leaves the position alone, so the caller sees it as the end of the file.
        const ssize_t n = ::pread(fd_, buffer, static_cast<std::size_t>(count), pos_);
        pos_ += n < 0 ? 0 : n;
        return n < 0 ? 0 : n;
    }
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        // Counted before the comparison, so the failing write has a number too. With failAt 3, two
        // writes pass, the third raises with the file and position unchanged, and a fourth passes
        // again.
        if (++writes == failAt)
            throw Tovra::Core::XRuntime(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("write failed"));
        const ssize_t n = ::pwrite(fd_, buffer, static_cast<std::size_t>(count), pos_);
        pos_ += n < 0 ? 0 : n;
        return n < 0 ? 0 : n;
    }
    bool isEof() override { return pos_ >= getLength(); }
    std::uint32_t getType() override { return 0; }
    std::u16string getName() override { return {}; }
    // The seek moves only the descriptor's offset, which read and write do not use, so pos_ stays
    // valid.
    std::int64_t getLength() override { return ::lseek(fd_, 0, SEEK_END); }
    // Cuts or extends the file to the current position; call setPos first.
    void setLength() override
    {
        if (::ftruncate(fd_, pos_) != 0)
            throw Tovra::Core::XRuntime(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("truncate failed"));
    }

    int writes = 0;
    // 0 means no write fails, since the count is already 1 at the first comparison.
    int failAt = 0;

private:
    int fd_;
    std::int64_t pos_ = 0;
};

inline bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output; throws when it fails.
inline std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    std::size_t n;
    // The output is drained before pclose waits, or a command with much output would block on a
    // full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command + "\n" + out);
    return out;
}

// Grows the hive with hivexregedit from keys written below HKEY_LOCAL_MACHINE\X.
inline void mergeRegistryText(const std::string& hivePath, const std::string& regPath, const std::string& reg)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the tool opens it. Keys in reg must start with the prefix given below.
    std::ofstream(regPath) << "Windows Registry Editor Version 5.00\n\n" << reg;
    run("hivexregedit --merge --prefix 'HKEY_LOCAL_MACHINE\\X' '" + hivePath + "' '" + regPath + "'");
}

// The bytes of a value as hivexget shows them.
inline Bytes valueBytes(const std::string& hivePath, const std::string& key, const std::string& name)
{
    // od prints bare byte pairs: -An leaves out the offsets, and -v keeps repeated rows that would
    // otherwise shrink to a "*".
    const std::string text = run("hivexget '" + hivePath + "' '" + key + "' '" + name + "' | od -An -v -tx1");
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Two hex digits side by side make one byte, and the extra step skips the second digit: "
        // 0a ff" gives 0x0A and 0xFF. Spaces and line ends are passed over.
        if (std::isxdigit(static_cast<unsigned char>(text[i])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
            ++i;
        }
    }
    return bytes;
}

// Owns a new directory and deletes it with all its content on destruction, so it must outlive
// whatever uses paths from file().
class TempDir {
public:
    // In base, which must exist.
    explicit TempDir(const std::string& base = "/tmp")
    {
        // mkdtemp replaces the X's in this very string, so the real name is known only after the
        // call.
        std::string pattern = base + "/tovra-registry-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace RegistryTest
