// ext2/ext3 volumes made by mke2fs on image files, and the adapter mounted
// over them.
#pragma once

#include "Filesystem/AltFilesystem/AltFilesystem.h"
#include "TestSupport/NtfsImageFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace ExtTest {

using NtfsTest::FileDevice;
using NtfsTest::FileVolume;
using NtfsTest::Folder;
using NtfsTest::output;
using NtfsTest::run;

// Resolves each name through the shell's own command -v, which exits with 0 only for a name it can
// find. All three must resolve, and the first miss ends the probing.
inline bool haveExtTools()
{
    return run("command -v mke2fs") == 0 && run("command -v e2fsck") == 0 && run("command -v debugfs") == 0;
}

// GTEST_SKIP returns from the function it stands in, so this has to be expanded in the test body
// or SetUp itself; in a helper it would leave only the helper. The qualified name lets it be used
// outside the namespace.
#define EXT_REQUIRE_TOOLS()                                                                                         \
    if (!ExtTest::haveExtTools()) {                                                                                 \
        GTEST_SKIP() << "e2fsprogs (mke2fs, e2fsck, debugfs) is not installed";                                     \
    }

inline void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads unformatted characters to the end, so zeros, blanks and line ends survive. A path that
    // can't be opened gives an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from block to block.
inline std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // A linear congruential generator with unsigned wrap-around: the same seed gives the same
    // bytes on each run. The + 1 keeps seed 0 from starting at state 0.
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // With seed 0 the state goes from 1 to 0x41C67EA6, so the first byte is 0x41.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A tree of files for mke2fs -d: small and big files, a sparse file,
// short and long symbolic links, an empty directory and a deep one.
// Gives path -> contents (a link's contents is its target).
inline std::map<std::string, std::string> makeTree(const std::string& root)
{
    std::map<std::string, std::string> files;
    ::mkdir(root.c_str(), 0755);
    // Writes the file and records it under the same name with a leading slash. A stream creates no
    // directories, so each parent has to be made before the call; directories themselves get no
    // entry in the map.
    const auto add = [&](const std::string& name, const std::string& bytes) {
        writeFile(root + "/" + name, bytes);
        files["/" + name] = bytes;
    };
    add("empty.txt", "");
    add("hello.txt", "hello, ext\n");
    // 12305 bytes need 13 blocks of 1 KiB, one more than the 12 direct pointers of an ext2 inode.
    // The 307205 bytes of big.bin need 301 such blocks, more than 12 direct and 256 singly
    // indirect ones can reach.
    add("twelve.bin", pattern(12 * 1024 + 17, 1));
    add("big.bin", pattern(300 * 1024 + 5, 2));
    ::mkdir((root + "/docs").c_str(), 0755);
    add("docs/readme.md", "# read me\n");
    ::mkdir((root + "/empty").c_str(), 0755);
    std::string deep = "";
    for (int i = 0; i < 6; ++i) {
        deep += "/level" + std::to_string(i);
        ::mkdir((root + deep).c_str(), 0755);
    }
    // deep begins with a slash and add puts in its own, so the first character is dropped.
    add(deep.substr(1) + "/bottom.txt", "at the bottom\n");
    {
        // A hole of 3 blocks of 4 KiB and more, then data, then a hole to the end.
        std::string sparse(200 * 1024, '\0');
        const std::string middle = pattern(5000, 3);
        // Puts 5000 bytes at offsets 40960 to 45959. The 4 KiB blocks 0 to 9 and those from 12 on
        // stay all zero and can become holes.
        sparse.replace(40 * 1024, middle.size(), middle);
        add("sparse.bin", sparse);
        const std::string path = root + "/sparse.bin";
        // Deallocates the zero blocks without changing size or contents, so the map entry holds
        // whether or not the host filesystem can punch holes.
        run("fallocate -d '" + path + "'");
    }
    // 92 characters, too long for the 60 bytes inside an ext2 inode, so the target needs a data
    // block, while hello.txt fits in the inode. The target doesn't exist, which symlink doesn't
    // mind.
    const std::string longTarget = "docs/" + std::string(80, 'x') + "/target";
    // A link is recorded only once it exists. On a root that already holds the links symlink fails
    // and their entries are left out, so the root should be fresh.
    if (::symlink("hello.txt", (root + "/short-link").c_str()) == 0) {
        files["/short-link"] = "hello.txt";
    }
    if (::symlink(longTarget.c_str(), (root + "/long-link").c_str()) == 0) {
        files["/long-link"] = longTarget;
    }
    return files;
}

inline bool makeExt(const std::string& image, const std::string& type, int blockSize, int inodeSize,
                    std::uint64_t megabytes, const std::string& tree = "")
{
    // Starts from no file at all, so nothing of an earlier image can remain. truncate then extends
    // the empty file without writing: 16 megabytes become 16 << 20 = 16777216 bytes that read as
    // zeros.
    std::filesystem::remove(image);
    std::ofstream(image).close();
    if (::truncate(image.c_str(), static_cast<off_t>(megabytes << 20)) != 0) {
        return false;
    }
    // No block count is given, so mke2fs takes the size from the file; -F makes it accept a target
    // that isn't a block device. Paths stand in single quotes and so must not contain one.
    return run("mke2fs -q -F -t " + type + " -b " + std::to_string(blockSize) + " -I " + std::to_string(inodeSize) +
               (tree.empty() ? "" : " -d '" + tree + "'") + " '" + image + "'") == 0;
}

inline bool fsckClean(const std::string& image, std::string* report = nullptr)
{
    // -f checks even a volume marked clean, and -n opens it read-only, so the image isn't altered
    // by the check. The exit status is echoed into the text, since the text is what is searched
    // below.
    const std::string text = output("e2fsck -fn '" + image + "' 2>&1; echo \"exit=$?\"");
    if (report != nullptr) {
        *report = text;
    }
    return text.find("exit=0") != std::string::npos;
}

// The adapter over a whole image file.
struct Mounted {
    // Members are initialised in this order and destroyed in reverse: the volume needs the device,
    // the filesystem needs the volume, and the filesystem goes first at the end.
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> volume;
    std::unique_ptr<Tovra::Filesystem::AltFilesystem> filesystem;

    Mounted(const std::string& image, bool writable, bool force = false)
        : device(std::make_shared<FileDevice>(image)), volume(std::make_shared<FileVolume>(device)),
          filesystem(std::make_unique<Tovra::Filesystem::AltFilesystem>(volume))
    {
        // Keeps the result of the mount instead of acting on it, so a test has to look at mounted
        // before it uses the filesystem.
        mounted = filesystem->mount(writable ? 1 : 0, force ? 1 : 0);
    }
    bool mounted = false;
};

inline std::string sha(const std::string& path)
{
    // sha256sum prints the digest and then the path; cutting the path off lets equal files at
    // different paths compare equal.
    return output("sha256sum '" + path + "' | cut -d' ' -f1");
}

} // namespace ExtTest
