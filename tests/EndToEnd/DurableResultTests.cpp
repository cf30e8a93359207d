// A run ends with 0 only once its results are on their medium: a new image
// whose flush fails, and a restore whose destination drive cannot be
// flushed, are failed writes (through EndToEndFailingWrites' flush faults).
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class DurableResult : public ImagingRun {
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
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()});
    const ProgramResult whole = programThrough(flushFailing(path("a.tov")), {"-clone,mode=create,src=1,dst=C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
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

} // namespace
} // namespace Tovra::Testing
