// The ext volumes of e2fsprogs' own test suite, as old systems made them:
// each put into an MBR partition, and apart as a disk of its own, captured
// compressed, checked and restored onto a disk twice the size and onto one
// just large enough. A clean one
// comes back clean with every file, name, size, mode, link count and
// attribute; a damaged one is refused with its reason or comes back with no
// problem e2fsck did not find in it.
#include "ExtTools.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSlack = 2ull << 20;

// The folder of the volumes: TOVRA_REAL_VOLUMES, else the first
// shared/testdata/real-volumes above the source tree; empty when none.
fs::path volumesFolder()
{
    if (const char* given = std::getenv("TOVRA_REAL_VOLUMES"))
        return given;
    const char* source = std::getenv("TOVRA_TEST_SOURCE_DIR");
    for (fs::path at = source != nullptr ? fs::path(source) : fs::current_path(); !at.empty(); at = at.parent_path()) {
        const fs::path folder = at / "shared" / "testdata" / "real-volumes";
        if (fs::exists(folder / "README.md"))
            return folder;
        if (at == at.parent_path())
            break;
    }
    return {};
}

// Every name under the root with its mode, owner and size (a directory's
// blocks the restore packs anew: no size), and for all but the 51st and later
// plain files of a directory its link count, device numbers, flags a copy
// keeps and attributes (lost+found's left out), one line each, read by
// debugfs.
constexpr const char* kListing = R"PY(
import subprocess, sys, re
vol = sys.argv[1]
def run(cmds):
    out = subprocess.run(['debugfs', '-f', '-', vol], input='\n'.join(cmds) + '\n', capture_output=True,
                         text=True, errors='replace').stdout
    return re.split(r'^debugfs: ', out, flags=re.M)[1:]
rows = {}
looked = []
dirs = ['/']
while dirs:
    nxt = []
    for d, answer in zip(dirs, run(['ls -p "%s"' % d for d in dirs])):
        plain = 0
        for line in answer.splitlines()[1:]:
            f = line.split('/')
            if len(f) < 7 or f[5] in ('.', '..', ''):
                continue
            path = d.rstrip('/') + '/' + f[5]
            mode = int(f[2], 8)
            directory = mode & 0o170000 == 0o040000
            rows[path] = 'mode=%o uid=%s gid=%s' % (mode, f[3], f[4]) + ('' if directory else ' size=' + f[6])
            if directory:
                nxt.append(path)
            # Of a directory's many plain files a few are looked into.
            plain += mode & 0o170000 == 0o100000
            if not (mode & 0o170000 == 0o100000 and plain > 50):
                looked.append(path)
    dirs = nxt
for p, s, e in zip(looked, run(['stat "%s"' % p for p in looked]), run(['ea_list "%s"' % p for p in looked])):
    extra = []
    for key in ('Links', 'Device major/minor number'):
        m = re.search(key + r':\s*(\S+)', s)
        extra.append('%s=%s' % (key, m.group(1) if m else '-'))
    flags = re.search(r'Flags:\s*(0x[0-9a-f]+)', s)
    # Kept: the secure-deletion to no-atime flags, append-only and immutable among them.
    extra.append('flags=%s' % (hex(int(flags.group(1), 16) & 0xFF) if flags else '-'))
    if not p.startswith('/lost+found'):
        extra.append('ea=' + ' '.join(sorted(l.strip() for l in e.splitlines()[1:] if l.strip())))
    rows[p] += ' ' + ' '.join(extra)
for p in sorted(rows):
    print(p, rows[p])
)PY";

struct Case {
    const char* name; // ext-<name>.img.xz
    // e2fsck -fn finds the source damaged.
    bool damaged = false;
};

constexpr Case kCases[] = {
    {"f_h_normal"},          {"f_h_unsigned"}, {"f_uninit_enable"}, {"f_uninit_disable"}, {"f_hurd"},
    {"f_jnl_errno"},         {"f_special_ea"}, {"f_zero_inode_size"}, {"f_clear_xattr", true}, {"f_filetype", true},
};

class ExtRealVolumeImage : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"xz", "e2fsck", "debugfs", "dumpe2fs", "resize2fs", "sfdisk", "python3", "diff"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        volumes_ = volumesFolder();
        if (volumes_.empty())
            GTEST_SKIP() << "the real volumes (shared/testdata/real-volumes) are not above the source tree";
        folder_.write("listing.py", kListing);
    }

    std::string listing(const fs::path& volume)
    {
        return output("python3 " + quoted(path("listing.py")) + " " + quoted(volume));
    }

    // The volume in an MBR partition of the source disk, or (bare) the
    // source disk itself, restored the same way.
    void runCase(const Case& c, bool bare)
    {
        const fs::path part = path("part.img");
        ASSERT_TRUE(shellOk("xz -dc " + quoted(volumes_ / (std::string("ext-") + c.name + ".img.xz")) + " > " +
                            quoted(part)));
        std::string sourceReport;
        ASSERT_EQ(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &sourceReport), !c.damaged) << sourceReport;
        const std::uint64_t volumeBytes = fs::file_size(part);
        const std::uint64_t start = bare ? 0 : kStart * kSector;
        const std::uint64_t diskBytes = start + volumeBytes;
        // The tools open no volume whose primary superblock they reject:
        // they read a copy e2fsck mended from the backup.
        fs::path readable = part;
        if (!shellOk("dumpe2fs -h " + quoted(part) + " >/dev/null 2>&1")) {
            readable = path("part-mended.img");
            fs::copy_file(part, readable, fs::copy_options::overwrite_existing);
            ASSERT_TRUE(shellOk("e2fsck -fy " + quoted(readable) + " >/dev/null 2>&1; [ $? -le 1 ]"));
        }
        const std::string sourceFiles = listing(readable);
        ASSERT_NE(sourceFiles.find("/lost+found "), std::string::npos) << sourceFiles;
        fs::copy_file(part, path("part-copy.img"), fs::copy_options::overwrite_existing);
        if (bare)
            fs::rename(path("part-copy.img"), path("source.img"));
        else
            makeOnePartitionDisk("source.img", diskBytes, path("part-copy.img"), kStart, "83");

        describe({path("source.img").string()});
        fs::remove(path("x.tov"));
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\x.tov", "-z1"});
        const bool bySectors = capture.output.find("it is copied sector by sector") != std::string::npos;
        if (c.damaged && capture.exitCode != 0) {
            // Refused: a clear reason, and no image left to restore.
            EXPECT_NE(capture.output.find("ABORT"), std::string::npos) << capture.output;
            return;
        }
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        EXPECT_EQ(capture.output.find("inconsistent"), std::string::npos) << capture.output;

        // Twice the source disk, and one that holds the start, the least the
        // volume needs and 2 MiB (all of it by sectors).
        std::uint64_t leastBytes = volumeBytes;
        if (!bySectors) {
            const std::string dump = output("dumpe2fs -h " + quoted(readable) + " 2>/dev/null");
            const long long least = fieldOf(output("resize2fs -f -P " + quoted(readable) + " 2>/dev/null"), "filesystem:");
            ASSERT_GT(least, 0);
            leastBytes = static_cast<std::uint64_t>(least * fieldOf(dump, "Block size:")) + kSlack;
        }
        for (const std::uint64_t bytes : {2 * diskBytes, start + leastBytes}) {
            SCOPED_TRACE("onto a disk of " + std::to_string(bytes) + " bytes");
            fs::remove(path("target.img"));
            folder_.makeImage("target.img", bytes);
            describe({path("source.img").string(), path("target.img").string()});
            fs::path restored = path("target.img");
            if (bare) {
                ProgramResult result = program({"-chkimg,C:\\x.tov"});
                EXPECT_EQ(result.exitCode, 0) << result.output;
                result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
                ASSERT_EQ(result.exitCode, 0) << result.output;
            } else {
                restored = checkAndRestoreOntoTarget();
                ASSERT_FALSE(restored.empty());
            }
            std::string restoredReport;
            const bool clean = shellOk("e2fsck -fn " + quoted(restored) + " 2>&1", &restoredReport);
            EXPECT_TRUE(clean || c.damaged) << restoredReport;
            const std::set<std::string> before = e2fsckProblems(sourceReport);
            for (const std::string& problem : e2fsckProblems(restoredReport))
                EXPECT_EQ(before.count(problem), 1u) << "a problem the source did not have: " << problem << "\n"
                                                     << restoredReport;
            if (!c.damaged) {
                EXPECT_EQ(listing(restored), sourceFiles);
                expectSameExtFiles(folder_.path(), readable, restored);
            }
            fs::remove(restored);
        }
    }

    void runAll(bool bare)
    {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            runCase(c, bare);
            if (IsSkipped())
                return;
        }
    }

    fs::path volumes_;
};


TEST_F(ExtRealVolumeImage, InAPartitionRestoredAsE2fsckReadsThem)
{
    runAll(false);
}

TEST_F(ExtRealVolumeImage, AsADiskOfItsOwnRestoredAsE2fsckReadsThem)
{
    runAll(true);
}

} // namespace
} // namespace Tovra::Testing
