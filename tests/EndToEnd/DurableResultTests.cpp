// A run ends with 0 only once its results are on their medium: a new image
// whose flush fails, and a restore whose destination drive cannot be
// flushed, are failed writes (through EndToEndFailingWrites' flush faults).
#include "ImagingRun.h"

#include <regex>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class DurableResult : public MbrSourceRun {
protected:
    std::vector<std::string> flushFailing(const fs::path& file) const
    {
        return {TOVRA_FAILING_WRITES_PATH, file.string(), "flush", "-"};
    }
};

// The image's bytes are all written, but the flush to its medium fails: the
// capture names the image and the error, and leaves no image behind; each
// span file is flushed alike.
TEST_F(DurableResult, CaptureWhoseImageCannotBeFlushedFails)
{
    makeDestination(false);
    const ProgramResult whole = programThrough(flushFailing(path("a.tov")), {"-clone,mode=create,src=1,dst=C:\\a.tov"});
    expectFailed(whole, "flush of a.tov");
    EXPECT_NE(whole.output.find("Cannot create image file"), std::string::npos) << whole.output;
    EXPECT_NE(whole.output.find("a.tov"), std::string::npos) << whole.output;
    EXPECT_FALSE(fs::exists(path("a.tov")));

    // The second file of a spanned image cannot be flushed: the files go.
    const std::vector<std::string> split{"-SPLIT=2", "-clone,mode=create,src=1,dst=C:\\x.tov"};
    ASSERT_EQ(program(split).exitCode, 0);
    const std::vector<std::string> names = spans("x");
    ASSERT_FALSE(names.empty()) << "the image was not spanned";
    fs::remove(path("x.tov"));
    for (const std::string& name : names)
        fs::remove(path(name));
    const ProgramResult spanned = programThrough(flushFailing(path(names.front())), split);
    expectFailed(spanned, "flush of " + names.front());
    EXPECT_NE(spanned.output.find("Cannot create image file"), std::string::npos) << spanned.output;
    EXPECT_FALSE(fs::exists(path("x.tov")));
    for (const std::string& name : names)
        EXPECT_FALSE(fs::exists(path(name))) << name;

    // Without the fault the same capture ends with 0 and a sound image.
    const ProgramResult plain = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(program({"-chkimg,C:\\a.tov"}).exitCode, 0);
}

// Every sector of the restore and of the copy is written, but the
// destination drive's cache cannot be flushed: the run fails naming the
// disk and the error.
TEST_F(DurableResult, RestoreAndCopyWhoseDestinationCannotBeFlushedFail)
{
    makeDestination(false);
    ASSERT_EQ(program({"-clone,mode=create,src=1,dst=C:\\a.tov"}).exitCode, 0);
    const std::vector<std::string> runs[] = {{"-clone,mode=load,src=C:\\a.tov,dst=2"},
                                             {"-clone,mode=copy,src=1,dst=2"},
                                             {"-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"}};
    for (const std::vector<std::string>& run : runs) {
        const ProgramResult result = programThrough(flushFailing(path("destination.img")), run);
        expectFailed(result, run.back());
        EXPECT_NE(result.output.find("Writing to disk 2 did not complete"), std::string::npos) << run.back() << '\n'
                                                                                               << result.output;
    }

    // Without the fault the restore ends with 0 and the disk holds the source.
    const ProgramResult plain = program(runs[0]);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));
}

// A write into the destination's first partition fails on the device (EIO),
// met when the run's flushes write it back: the restore, the copy and the
// partition restore each end with the write error naming the disk, the
// sectors and the device's text, and exit 1; the shutdown's flush of the
// still unwritten blocks adds no second abort (and no exception out of the
// mounter's destructor).
TEST_F(DurableResult, AFailedWriteMetAtTheLastFlushEndsTheRunWithItsError)
{
    makeDestination(false);
    ASSERT_EQ(program({"-clone,mode=create,src=1,dst=C:\\a.tov"}).exitCode, 0);
    const std::uint64_t at = (disk_.partitions.front().start + 40) * 512;
    const std::regex written("ABORT: 64820, Write sector failure, result = [^\n]*I/O device error[^\n]*, "
                             "device = Disk 2, sectors ([0-9]+) to ([0-9]+)\n");
    const struct {
        const char* clone;
        bool laidOut; // the destination holds the source's partitions first
    } runs[] = {{"-clone,mode=load,src=C:\\a.tov,dst=2", false},
                {"-clone,mode=copy,src=1,dst=2", false},
                {"-clone,mode=pload,src=C:\\a.tov:1,dst=2:1", true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.clone);
        makeDestination(false);
        if (run.laidOut) {
            ASSERT_EQ(program({"-clone,mode=load,src=C:\\a.tov,dst=2"}).exitCode, 0);
        }
        const ProgramResult result = programThrough(
            {TOVRA_FAILING_WRITES_PATH, path("destination.img").string(), std::to_string(at), "4096"}, {run.clone});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        std::smatch range;
        ASSERT_TRUE(std::regex_search(result.output, range, written)) << result.output;
        // The sectors named hold those whose writes fail.
        EXPECT_LE(std::stoull(range[1]), at / 512 + 7) << result.output;
        EXPECT_GT(std::stoull(range[2]), at / 512) << result.output;
        EXPECT_EQ(result.output.find("ABORT:"), result.output.rfind("ABORT:")) << "one abort line\n"
                                                                               << result.output;
        const std::string report = folder_.read("TOVRAERR.TXT");
        EXPECT_EQ(report.find("unexpectedly terminated"), std::string::npos) << report;
        EXPECT_EQ(report.find("Error Number: 36000"), std::string::npos) << report;
        EXPECT_NE(report.find("Error Number: 64820"), std::string::npos) << report;
        if (!run.laidOut) {
            // The last FAT copy left its geometry of both sides to the report.
            EXPECT_NE(report.find("Fat details:\n  SRC:\n  FatType..........1"), std::string::npos) << report;
            EXPECT_NE(report.find("  DST:\n  FatType..........1"), std::string::npos) << report;
        }
    }
}

} // namespace
} // namespace Tovra::Testing
