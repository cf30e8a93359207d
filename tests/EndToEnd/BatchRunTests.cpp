// A -batch run has no interface object: traced with gdb, a capture and its
// restore enter no function of the interface's folders (interface/,
// system/, controls/), while a run with the interface does; and its images,
// console lines and exit codes are those the program gave while every run
// made the interface (recorded from it on the same disk with the clock
// stopped).
#include "ImagingRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Once the program is loaded, every function the debug information places
// in a file of those folders (listed once, kept for the next runs) gets a
// breakpoint at its address; each entry prints "ENTERED <function>
// <file>:<line>" and the run goes on. What runs before the program's own
// code (the message tables registering themselves) has no line of its own
// in the listing and is not swept.
constexpr const char kSweep[] = R"(set pagination off
set confirm off
set breakpoint pending off
starti
python
import re
class Entry(gdb.Breakpoint):
    def stop(self):
        frame = gdb.selected_frame()
        sal = frame.find_sal()
        where = "%s:%d" % (sal.symtab.filename, sal.line) if sal.symtab else "?"
        print("ENTERED %s %s" % (frame.name(), where))
        return False
import os
places = set()
if os.path.exists("sweep-places.txt"):
    places = set(open("sweep-places.txt").read().split())
else:
    folder = None
    for line in gdb.execute("info functions ^", to_string=True).splitlines():
        named = re.match(r"^File (.*):$", line)
        if named:
            inside = re.search(r"tovra/src/core/(interface|system|controls)/.*", named.group(1))
            folder = inside.group(0) if inside else None
            continue
        numbered = re.match(r"^(\d+):\s", line)
        if folder and numbered:
            places.add("%s:%s" % (folder, numbered.group(1)))
    open("sweep-places.txt", "w").write("\n".join(sorted(places)))
addresses = set()
for place in sorted(places):
    probe = gdb.Breakpoint(place, internal=True)
    addresses.update(location.address for location in probe.locations)
    probe.delete()
for address in sorted(addresses):
    Entry("*%d" % address, internal=True)
print("SWEPT %d" % len(places))
end
continue
)";

bool gdbWithPython()
{
    return shellOk("gdb -batch -nx -ex 'python print(1)' >/dev/null 2>&1");
}

// The lines of the output that say a function of those folders ran.
std::vector<std::string> entries(const std::string& output)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ENTERED ", 0) == 0)
            found.push_back(line);
    return found;
}

class BatchRunTrace : public MbrSourceRun {
protected:
    // The program run under the sweep, with no display to open a window on.
    ProgramResult traced(const std::vector<std::string>& switches)
    {
        folder_.write("sweep.gdb", kSweep);
        return programThrough({"env", "-u", "DISPLAY", "gdb", "-batch", "-nx", "-x", path("sweep.gdb").string(),
                               "--args", TOVRA_PROGRAM_PATH},
                              switches, false);
    }
};

TEST_F(BatchRunTrace, ACaptureAndItsRestoreEnterNoFunctionOfTheInterfaceWhichARunWithItDoes)
{
    if (!toolAvailable("gdb") || !gdbWithPython())
        GTEST_SKIP() << "gdb with Python is not installed";
    ASSERT_NO_FATAL_FAILURE(makeDestination(false));
    struct Case {
        std::vector<std::string> switches;
        bool interface;
    } cases[] = {
        {{"-batch", "-clone,mode=create,src=1,dst=C:\\x.tov"}, false},
        {{"-batch", "-clone,mode=load,src=C:\\x.tov,dst=2"}, false},
        {{"-batch", "-clone,mode=pcreate,src=1:4,dst=C:\\p.tov"}, false},
        {{"-batch", "-clone,mode=pload,src=C:\\p.tov:1,dst=2:4"}, false},
        // The same capture with the interface: its object and screens run.
        {{"-sure", "-clone,mode=create,src=1,dst=C:\\y.tov"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.back());
        const ProgramResult result = traced(c.switches);
        ASSERT_NE(result.output.find("SWEPT "), std::string::npos) << result.output;
        // A program built without debug information places no function in
        // a file: there is nothing to sweep.
        if (result.output.find("SWEPT 0\n") != std::string::npos)
            GTEST_SKIP() << "the program carries no debug information";
        if (result.output.find("ptrace") != std::string::npos &&
            result.output.find("Operation not permitted") != std::string::npos)
            GTEST_SKIP() << "gdb may not trace here";
        EXPECT_NE(result.output.find("exited normally"), std::string::npos) << result.output;
        const std::vector<std::string> entered = entries(result.output);
        if (c.interface) {
            EXPECT_NE(result.output.find("ENTERED Tovra::OldTovraUI::OldTovraUI"), std::string::npos)
                << result.output;
        } else {
            std::string shown;
            for (const std::string& line : entered)
                shown += line + "\n";
            EXPECT_TRUE(entered.empty()) << shown;
        }
    }
    expectDisk(path("destination.img"), disk_, path("source.img"));
}

// Every exception the program raises, with where it came from.
constexpr const char kRaised[] = R"(set pagination off
set confirm off
catch throw
commands
silent
printf "RAISED\n"
bt 10
continue
end
run
)";

// A capture asks whether its image is there (new, or one to overwrite)
// and raises nothing for a name that is not: no exception, whose stack
// dump is costly, is raised on its road, before its reads or after.
TEST_F(BatchRunTrace, ACaptureRaisesNoExceptionWhetherItsImageIsNewOrOverwritten)
{
    if (!toolAvailable("gdb"))
        GTEST_SKIP() << "gdb is not installed";
    ASSERT_NO_FATAL_FAILURE(makeDestination(false));
    folder_.write("raised.gdb", kRaised);
    const std::vector<std::vector<std::string>> runs = {
        {"-batch", "-clone,mode=create,src=1,dst=C:\\x.tov"},
        {"-batch", "-clone,mode=create,src=1,dst=C:\\x.tov"},
        // No extension given: the name is probed, then .TOV added.
        {"-batch", "-clone,mode=create,src=1,dst=C:\\plain"},
        {"-batch", "-clone,mode=pcreate,src=1:4,dst=C:\\p.tov"},
    };
    for (const std::vector<std::string>& switches : runs) {
        SCOPED_TRACE(switches.back());
        const ProgramResult result =
            programThrough({"env", "-u", "DISPLAY", "gdb", "-batch", "-nx", "-x", path("raised.gdb").string(),
                            "--args", TOVRA_PROGRAM_PATH},
                           switches, false);
        if (result.output.find("ptrace") != std::string::npos &&
            result.output.find("Operation not permitted") != std::string::npos)
            GTEST_SKIP() << "gdb may not trace here";
        ASSERT_NE(result.output.find("exited normally"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("RAISED"), std::string::npos) << result.output;
    }
    EXPECT_TRUE(fs::exists(path("x.tov")));
    EXPECT_TRUE(fs::exists(path("plain.TOV")));
}

// disk0.img: a FAT16 partition holding a file and a partition of a kind the
// program copies sector by sector, made the same way each time (fixed
// volume serial, times and disk identifier); disk1.img blank.
constexpr const char kFixedDisk[] =
    "truncate -s 24M disk0.img disk1.img"
    " && printf 'label: dos\\nlabel-id: 0x5a17c0de\\nstart=2048, size=32768, type=6\\nstart=34816, size=8192, "
    "type=da\\n' | sfdisk -q disk0.img"
    " && mkfs.fat -F 16 -i 5A17C0DE --invariant --offset 2048 disk0.img 16384 >/dev/null 2>&1"
    " && yes 'batch run data' | head -c 2000000 > data.bin && touch -d @1700000000 data.bin"
    " && mcopy -m -i disk0.img@@1M data.bin ::DATA.BIN"
    " && yes 'raw partition' | head -c 4194304 | dd of=disk0.img bs=512 seek=34816 conv=notrunc status=none"
    " && rm data.bin";

// What the program gave with its interface on that disk, with the clock
// stopped at kStopped: the disk, the image, the restored disk (its
// signature, which each restore makes anew, zeroed) and the output.
constexpr const char kStopped[] = "1767139200";
constexpr const char kFixedDiskDigest[] = "f34bb9d4f81f4671ae4af64f526c9ac2b2b0dda1c5e8c0ed76b3a8b32e3c7172";
constexpr const char kImageDigest[] = "b4db20f711b0d50b1b050d58c00020996fadb909bcf309b7856d9e0855e8125d";
constexpr const char kRestoredDigest[] = "41d86e4e07909bdf4ecfbcc932db921aba73adacc640473b3502153762c29be1";

// The console lines at each 5 % step of a copy of that disk: megabytes
// holds the megabytes done of each line (a read-back of the image reaches
// its third a step earlier).
std::string progressLines(const std::string& step, const std::string& megabytes, int from, int to)
{
    const int percents[] = {0, 32, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100};
    std::string lines;
    for (int i = from; i <= to; ++i) {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", percents[i]);
        lines += std::string(percent) + " | " + megabytes[std::size_t(i)] + " of 5 MB | R MB/min | T elapsed | T left" +
                 step + (i < 2 ? " | 1/2 Type:6 [Fat16], Size: 16 MB\n" : " | 2/2 Type:da [Unknown], Size: 4 MB\n");
    }
    return lines;
}

constexpr const char kCopied[] = "0122223334445555";
constexpr const char kReadBack[] = "0122233334445555";

// The output with the figures that follow the machine's speed replaced.
std::string withoutSpeed(const std::string& output)
{
    std::string text = std::regex_replace(output, std::regex("[0-9]+ MB/min"), "R MB/min");
    text = std::regex_replace(text, std::regex("([0-9]+:)?[0-9]+:[0-9]+ (elapsed|left)"), "T $2");
    return std::regex_replace(text, std::regex("-:-- left"), "T left");
}

class BatchRunAsBefore : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(shellOk("cd " + quoted(folder_.path()) + " && " + kFixedDisk));
        // Other tools make other bytes: the recorded results are of this disk.
        if (sha256(path("disk0.img")) != kFixedDiskDigest)
            GTEST_SKIP() << "mkfs.fat or mcopy make another disk than the one the results were recorded on";
        describe({path("disk0.img").string(), path("disk1.img").string()});
    }

    ProgramResult stopped(const std::vector<std::string>& switches)
    {
        return programThrough({TOVRA_FIXED_CLOCK_PATH, kStopped}, switches, false);
    }

    std::string restoredDigest()
    {
        std::string disk = readFile(path("disk1.img"));
        disk.replace(440, 4, std::string(4, '\0'));
        writeFile(path("restored.img"), disk);
        return sha256(path("restored.img"));
    }
};

TEST_F(BatchRunAsBefore, TheCaptureAndTheRestoreGiveTheImagesAndLinesTheyGaveWithTheInterface)
{
    ProgramResult result = stopped({"-batch", "-clone,mode=create,src=1,dst=C:\\x.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(withoutSpeed(result.output), "Checking directory structures...\nCreating image...\n" +
                                               progressLines("", kCopied, 0, 14) + " \n" +
                                               progressLines("", kCopied, 15, 15) +
                                               progressLines(" | checking the image", kReadBack, 0, 15));
    EXPECT_EQ(sha256(path("x.tov")), kImageDigest);

    result = stopped({"-batch", "-clone,mode=load,src=C:\\x.tov,dst=2"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(withoutSpeed(result.output),
              "C:\\x.tov\nPlease wait, configuring destination disk layout...\n\nRestoring...\n" +
                  progressLines("", kCopied, 0, 14) +
                  " \nConfiguring operating systems to boot on destination...\nConfiguring operating systems "
                  "disk layout...\n\n" +
                  progressLines("", kCopied, 15, 15));
    EXPECT_EQ(restoredDigest(), kRestoredDigest);
}

// The end of the run as before: a reboot asked for by the wrapper's run
// ends it with 4 and restarts nothing; one asked for otherwise is tried,
// and its refusal said; failures end it with 1 and their ABORT line.
TEST_F(BatchRunAsBefore, TheRebootAndTheFailuresEndTheRunWithTheCodesAndLinesOfBefore)
{
    ASSERT_EQ(stopped({"-batch", "-clone,mode=create,src=1,dst=C:\\x.tov"}).exitCode, 0);
    const std::string restored = "C:\\x.tov\nPlease wait, configuring destination disk layout...\n\nRestoring...\n \n"
                                 "Configuring operating systems to boot on destination...\nConfiguring operating "
                                 "systems disk layout...\n\n";
    struct Case {
        std::vector<std::string> switches;
        int exitCode;
        std::string lines; // the output but its progress lines
    } cases[] = {
        {{"-batch", "-rb", "-tvwrap", "-clone,mode=load,src=C:\\x.tov,dst=2"}, 4, restored},
        {{"-batch", "-rb", "-tvwrap", "-clone,mode=create,src=1,dst=C:\\y.tov"}, 4,
         "Checking directory structures...\nCreating image...\n \n"},
        {{"-batch", "-rb", "-clone,mode=load,src=C:\\x.tov,dst=2"}, 0,
         restored + "The computer could not be restarted: Win32 error: (0x00000032) Message description : The "
                    "request is not supported.\n"},
        {{"-batch", "-clone,mode=load,src=C:\\nothere.tov,dst=2"}, 1,
         "C:\\nothere.tov\n\nABORT: 64320, Cannot open image file C:\\nothere.tov [Win32 error: (0x00000002)\n"
         "Message description : The system cannot find the file specified.\r]\n"},
        {{"-batch", "-clone,mode=copy,src=1,dst=3"}, 1, "\nABORT: 64907, Disk 3 does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.back());
        const ProgramResult result = stopped(c.switches);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        std::string lines;
        std::istringstream output(result.output);
        for (std::string line; std::getline(output, line);)
            if (line.find('%') == std::string::npos)
                lines += line + "\n";
        EXPECT_EQ(lines, c.lines);
    }
}

} // namespace
} // namespace Tovra::Testing
