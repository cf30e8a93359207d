/*
 * Checks two things: what a drive back-end answers when it overrides only the mandatory calls, and
 * how chooseDiskDriveAccess picks one back-end from a list for a given purpose. The first test
 * puts each optional question to a minimal back-end and expects a refusal or an empty answer. The
 * second builds fakes over one sector vector, steers them through their public fields and compares
 * the returned reference with the expected object. No sector is moved in either test.
 */
#include "Access/FakeDiskDriveAccess.h"

#include <gtest/gtest.h>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

// Answers only what every back-end must.
class BareAccess : public DiskDriveAccess {
public:
    std::int64_t getTotalSectors() override { return 1000; }
    std::int64_t getBytesPerSector() override { return 512; }
    std::int64_t getPreferredBlockCount() override { return 1; }
    std::int64_t getMaximumBlockCount() override { return 1; }
    bool isBypass() override { return false; }
    std::int64_t read(std::int64_t, std::int64_t count, void*) override { return count; }
    std::int64_t write(std::int64_t, std::int64_t count, const void*) override { return count; }
    std::int64_t verify(std::int64_t, std::int64_t count) override { return count; }
    bool hasId(std::int32_t) override { return false; }
    std::string getAsciiId(std::int32_t) override { return {}; }
    std::uint32_t getNumericId(std::int32_t) override { return 0; }
    std::shared_ptr<Core::GenericError> testReadAccess() override { return nullptr; }
    const char* getMethodName() override { return "Bare"; }
};

TEST(DiskDriveAccessDefaults, ABareBackEndOffersNothingOptional)
{
    BareAccess access;
    EXPECT_FALSE(access.supportsLocking());
    EXPECT_FALSE(access.lock(1, true));
    // Releasing succeeds although the lock above was refused, so a caller may pair the two calls
    // without asking supportsLocking first.
    EXPECT_TRUE(access.unlock(1));
    EXPECT_FALSE(access.supportsAsyncIo());
    EXPECT_FALSE(access.hasUnsafeAsyncIo());
    EXPECT_EQ(access.asyncRead(0, 1, nullptr), nullptr);
    EXPECT_EQ(access.asyncWrite(0, 1, nullptr), nullptr);
    EXPECT_FALSE(access.hasChsGeometry());
    EXPECT_EQ(access.getCylinders() + access.getHeads() + access.getSectorsPerTrack(), 0);
    EXPECT_FALSE(access.hasSerialNumber());
    EXPECT_EQ(access.getSerialNumber(), "");
    EXPECT_FALSE(access.hasModelNumber());
    EXPECT_EQ(access.getModelNumber(), "");
    EXPECT_FALSE(access.supportsReset());
    EXPECT_FALSE(access.isFavoured());
    EXPECT_EQ(access.getPrimaryPriority(), 0);
    EXPECT_EQ(access.getSecondaryPriority(), 0);
    EXPECT_FALSE(access.isRemovable());
    EXPECT_FALSE(access.hasExactTotalSectors());
    EXPECT_FALSE(access.hasExternalId());
    // The native size falls back to getTotalSectors, so both are 1000 here.
    EXPECT_EQ(access.getNativeTotalSectors(), access.getTotalSectors());
    EXPECT_FALSE(access.canSetTotalSectors());
    // A refused resize must leave the size alone: it still reads 1000, not 5.
    EXPECT_FALSE(access.setTotalSectors(5, true, true));
    EXPECT_EQ(access.getTotalSectors(), 1000);
}

TEST(DiskDriveAccessRanking, ChoosesPerPurposeAndKeepsTheEarlierOnATie)
{
    auto sectors = std::make_shared<std::vector<std::uint8_t>>(512 * 16);
    auto nt = std::make_shared<FakeDiskDriveAccess>("WinNT", sectors);
    auto scsi = std::make_shared<FakeDiskDriveAccess>("ASPI", sectors);
    // The fakes start with both priorities at 10, so this one ties with nt on the primary and
    // loses on the secondary, -5 against 10.
    scsi->bypass = true;
    scsi->secondary = -5;
    auto int13 = std::make_shared<FakeDiskDriveAccess>("Extended Int 13h", sectors);
    // Primary 0 against nt's 10 puts this one behind it.
    int13->primary = 0;
    int13->secondary = 5;

    struct Case {
        const char* name;
        bool favourScsi;
        // The rows hold references to the same three fakes, so a field changed between rows is
        // seen by the rows after it.
        DiskDriveAccessList list;
        DiskDriveAccessPurpose purpose;
        DiskDriveAccessRef expected;
    };
    const std::vector<Case> cases = {
        {"general: NT before SCSI on the secondary priority", false, {scsi, nt}, DiskDriveAccessPurpose::General, nt},
        {"writing avoids the bypass", false, {scsi, nt}, DiskDriveAccessPurpose::Write, nt},
        {"past an overlay takes the bypass", false, {nt, scsi}, DiskDriveAccessPurpose::ReadPastOverlay, scsi},
        {"favoured SCSI wins general use", true, {nt, scsi}, DiskDriveAccessPurpose::General, scsi},
        {"favoured SCSI still does not write", true, {nt, scsi}, DiskDriveAccessPurpose::Write, nt},
        {"the primary priority comes first", false, {int13, nt}, DiskDriveAccessPurpose::General, nt},
        {"only a bypass: it writes", false, {scsi}, DiskDriveAccessPurpose::Write, scsi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, because the flag sits on the shared fake and would otherwise
        // carry over from a favoured row to the next.
        scsi->favoured = c.favourScsi;
        EXPECT_EQ(chooseDiskDriveAccess(c.list, c.purpose), c.expected);
    }
    scsi->favoured = false;

    // Differs from nt by name alone, so the place in the list has to decide, and swapping the two
    // swaps the winner.
    auto twin = std::make_shared<FakeDiskDriveAccess>("WinNT twin", sectors);
    EXPECT_EQ(chooseDiskDriveAccess({nt, twin}, DiskDriveAccessPurpose::General), nt);
    EXPECT_EQ(chooseDiskDriveAccess({twin, nt}, DiskDriveAccessPurpose::General), twin);
    // Failed back-ends are skipped; all failed, none.
    EXPECT_EQ(chooseDiskDriveAccess({nt, twin}, DiskDriveAccessPurpose::General, {true, false}), twin);
    // The flags run parallel to the list: {true, false} rules out nt alone. With both set the
    // answer is null rather than a fall back to a failed back-end.
    EXPECT_EQ(chooseDiskDriveAccess({nt, twin}, DiskDriveAccessPurpose::General, {true, true}), nullptr);
}

} // namespace
