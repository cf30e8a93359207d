/*
 * Runs CloneInterface::clone on stub drivers that log the operation they were sent to, and
 * compares that log with the one expected for a transfer option and two pass flags. The settings
 * go on the source point first, then a driver is built over both points and clone is given the
 * fixture's two boot-loader holders. The expected precedence is the measuring pass, then the
 * CRC-32 listing, then the option. Other cases cover a driver that refuses to measure, one that
 * has only a copy, and one with no operations, which must leave points and holders unchanged.
 */
#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"

#include "format/ImageLayout/ImageFileFixture.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/drivers/Grub/GrubHolder.h"
#include "tovra/src/core/drivers/Lilo/LiloHolder.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Takes nothing itself; the operations it has say when they run.
class BareDriver : public CloneInterface {
public:
    using CloneInterface::CloneInterface;
    DriverAnswer probe(ImageDriveRecord&, const ImagePartitionRecord&, int) override { return {}; }
};

// Every operation of its own, each call written down with the holders it got.
class RecordingDriver : public BareDriver {
public:
    using BareDriver::BareDriver;

    std::vector<std::string> calls;
    // Addresses of the holders that the last restore, check or copy received. They stay null after
    // measure, list or capture, which are given none.
    const GrubHolder* grub = nullptr;
    const LiloHolder* lilo = nullptr;
    // Set to false before clone to play a driver that does not measure in the check pass.
    bool measuresCheckPass = true;

protected:
    // Combined with the base's answer, so the switch can turn measuring off but cannot force it on
    // in a mode where the base says no.
    bool measuring() const override { return measuresCheckPass && CloneInterface::measuring(); }
    void measure() override { calls.emplace_back("measure"); }
    void list() override { calls.emplace_back("list"); }
    void capture() override { calls.emplace_back("capture"); }
    void restore(GrubHolder& g, LiloHolder& l) override { note("restore", g, l); }
    void check(GrubHolder& g, LiloHolder& l) override { note("check", g, l); }
    void copy(GrubHolder& g, LiloHolder& l) override { note("copy", g, l); }

private:
    void note(const char* name, const GrubHolder& g, const LiloHolder& l)
    {
        calls.emplace_back(name);
        // Keeps the address rather than a copy, so a test can tell the caller's own holder from an
        // equal one.
        grub = &g;
        lilo = &l;
    }
};

// Only the direct copy: the restore and the check take its path.
class CopyOnlyDriver : public BareDriver {
public:
    using BareDriver::BareDriver;
    std::vector<std::string> calls;

protected:
    void copy(GrubHolder&, LiloHolder&) override { calls.emplace_back("copy"); }
};

// The member order matters: the case tables fill it by position as option, check pass, CRC-32
// pass.
struct Mode {
    TransferOption option;
    bool checkPass;
    bool crcPass;
};

// Writes all three settings every time, so a source point reused from case to case keeps nothing
// of the previous mode.
void setMode(ClonePoint& source, const Mode& mode)
{
    source.setTransferOption(mode.option);
    source.setCheckPass(mode.checkPass);
    source.set(Utilities::Keys::kFlagCRC32Pass, mode.crcPass);
}

class CloneInterfaceTest : public ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        // The points are created once the base fixture is ready and released before it is torn
        // down, so they live wholly within its lifetime.
        sourcePoint = std::make_unique<ClonePoint>();
        destinationPoint = std::make_unique<ClonePoint>();
    }
    void TearDown() override
    {
        destinationPoint.reset();
        sourcePoint.reset();
        ImageFileFixture::TearDown();
    }

    // Driver needs a public calls member and the inherited three-argument constructor. Each run
    // builds a new driver, so its log starts empty, while the points and holders are shared by all
    // runs of one test.
    template <class Driver>
    std::vector<std::string> run(const Mode& mode)
    {
        setMode(*sourcePoint, mode);
        Driver driver(sourcePoint.get(), destinationPoint.get(), nullptr);
        driver.clone(grub, lilo);
        return driver.calls;
    }

    std::unique_ptr<ClonePoint> sourcePoint;
    std::unique_ptr<ClonePoint> destinationPoint;
    GrubHolder grub;
    LiloHolder lilo;
};

using Calls = std::vector<std::string>;

TEST_F(CloneInterfaceTest, EachPassAndOptionRunsOneOperation)
{
    const struct {
        Mode mode;
        const char* operation;
    } cases[] = {
        // The measuring pass measures whatever the option or the list pass.
        {{OPTION_DISK_TO_FILE, true, false}, "measure"},
        {{OPTION_FILE_TO_PART, true, false}, "measure"},
        {{OPTION_CHECK_FILE, true, false}, "measure"},
        {{OPTION_PART_TO_PART, true, false}, "measure"},
        {{OPTION_CRC32_DUMP_VERIFY, true, true}, "measure"},
        {{OPTION_CRC32_DISK_CREATE, true, true}, "measure"},
        // The CRC-32 pass lists, from a disk or an image.
        {{OPTION_CRC32_DISK_CREATE, false, true}, "list"},
        {{OPTION_CRC32_PART_VERIFY, false, true}, "list"},
        {{OPTION_CRC32_DUMP_CREATE, false, true}, "list"},
        {{OPTION_CHECK_FILE, false, true}, "list"},
        // Else the option.
        {{OPTION_DISK_TO_FILE, false, false}, "capture"},
        {{OPTION_PART_TO_FILE, false, false}, "capture"},
        {{OPTION_CHECK_DISK, false, false}, "capture"},
        {{OPTION_FILE_TO_DISK, false, false}, "restore"},
        {{OPTION_FILE_TO_PART, false, false}, "restore"},
        {{OPTION_CHECK_FILE, false, false}, "check"},
        {{OPTION_CRC32_DUMP_CREATE, false, false}, "check"},
        {{OPTION_CRC32_DUMP_VERIFY, false, false}, "check"},
        {{OPTION_DISK_TO_DISK, false, false}, "copy"},
        {{OPTION_PART_TO_PART, false, false}, "copy"},
        // An option of no image operation goes by the copy's path.
        {{OPTION_CRC32_DISK_VERIFY, false, false}, "copy"},
        {{OPTION_NONE, false, false}, "copy"},
    };
    for (const auto& c : cases) {
        // The name can be null for an option, and a std::string must not be built from a null
        // pointer, hence the fallback text.
        SCOPED_TRACE(std::string(transferOptionName(c.mode.option) ? transferOptionName(c.mode.option) : "none") +
                     " check pass " + std::to_string(c.mode.checkPass) + " CRC-32 pass " +
                     std::to_string(c.mode.crcPass));
        // Compares the whole log, so a second operation fails the case as surely as a wrong one.
        EXPECT_EQ(run<RecordingDriver>(c.mode), Calls{c.operation});
    }
}

TEST_F(CloneInterfaceTest, HoldersReachTheOperationThatWrites)
{
    // One option for each operation that is handed holders: restore, check and copy, in that
    // order.
    for (const TransferOption option : {OPTION_FILE_TO_DISK, OPTION_CHECK_FILE, OPTION_DISK_TO_DISK}) {
        setMode(*sourcePoint, {option, false, false});
        // Built here instead of through run, which returns the log alone and would lose the
        // recorded addresses.
        RecordingDriver driver(sourcePoint.get(), destinationPoint.get(), nullptr);
        driver.clone(grub, lilo);
        EXPECT_EQ(driver.grub, &grub);
        EXPECT_EQ(driver.lilo, &lilo);
    }
}

// With measuring refused, the check-pass flag no longer decides anything: a file check runs as
// check, and with the CRC-32 flag also set it still lists.
TEST_F(CloneInterfaceTest, ADriverThatDoesNotMeasureTheCheckPassRunsItsOption)
{
    const struct {
        Mode mode;
        const char* operation;
    } cases[] = {
        {{OPTION_CHECK_FILE, true, false}, "check"},
        {{OPTION_PART_TO_FILE, true, false}, "capture"},
        {{OPTION_CHECK_FILE, true, true}, "list"},
    };
    for (const auto& c : cases) {
        setMode(*sourcePoint, c.mode);
        RecordingDriver driver(sourcePoint.get(), destinationPoint.get(), nullptr);
        driver.measuresCheckPass = false;
        driver.clone(grub, lilo);
        EXPECT_EQ(driver.calls, Calls{c.operation}) << transferOptionName(c.mode.option);
    }
}

// The base restore and check end in copy, so one override serves three kinds of option. The empty
// logs show that capture, measure and list have no such fallback: a disk-to-disk copy in the check
// pass goes to measure and never reaches copy.
TEST_F(CloneInterfaceTest, RestoreAndCheckWithoutTheirOwnTakeTheCopy)
{
    const struct {
        Mode mode;
        Calls calls;
    } cases[] = {
        {{OPTION_FILE_TO_PART, false, false}, {"copy"}},
        {{OPTION_CHECK_FILE, false, false}, {"copy"}},
        {{OPTION_DISK_TO_DISK, false, false}, {"copy"}},
        {{OPTION_DISK_TO_FILE, false, false}, {}},
        {{OPTION_DISK_TO_DISK, true, false}, {}},
        {{OPTION_DISK_TO_DISK, false, true}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run<CopyOnlyDriver>(c.mode), c.calls) << transferOptionName(c.mode.option);
}

TEST_F(CloneInterfaceTest, ADriverWithoutOperationsLeavesBothPointsAlone)
{
    sourcePoint->getDriveRecord().partitions.resize(1);
    // A non-zero size and a progress total of 7 give the source recognisable values, so a base
    // operation that wrote to them would show up below.
    sourcePoint->getDriveRecord().partitions[0].sectorCount = 100;
    sourcePoint->setProgressTotal(7);
    // Five options by two flags by two flags make 20 runs over the same points with no reset
    // between them, so the single set of checks after the loops covers them all.
    for (const TransferOption option : {OPTION_DISK_TO_FILE, OPTION_FILE_TO_DISK, OPTION_CHECK_FILE,
                                        OPTION_PART_TO_PART, OPTION_CRC32_DISK_CREATE})
        for (const bool checkPass : {false, true})
            for (const bool crcPass : {false, true}) {
                setMode(*sourcePoint, {option, checkPass, crcPass});
                BareDriver driver(sourcePoint.get(), destinationPoint.get(), nullptr);
                EXPECT_NO_THROW(driver.clone(grub, lilo));
                driver.cloneSmart();
            }
    EXPECT_EQ(sourcePoint->getProgressTotal(), 7u);
    // Compared with a fresh record's value, because the test never sets sectorsUsed itself.
    EXPECT_EQ(sourcePoint->getDriveRecord().partitions[0].sectorsUsed, ImagePartitionRecord{}.sectorsUsed);
    EXPECT_TRUE(destinationPoint->getDriveRecord().partitions.empty());
    EXPECT_TRUE(grub.empty());
    EXPECT_TRUE(lilo.empty());
}

} // namespace
} // namespace Tovra::Testing
