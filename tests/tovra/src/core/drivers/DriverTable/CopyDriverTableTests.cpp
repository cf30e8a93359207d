// Asking every row about one partition, over stub rows: the one that takes
// it, the marks that go on the entry, and the refusal of a partition two
// rows take.
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/base/MessageIds/DriverTableMessageIds.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Fills in only the kind and name; the tests pass their own callable to answer for a row, so the
// row needs no probe.
CopyDriverRow stubRow(CopyDriverKind kind, const char* name)
{
    CopyDriverRow row{};
    row.kind = kind;
    row.name = name;
    return row;
}

// The order is part of the tests: a row's position here selects its answer and is what taker
// refers to.
const CopyDriverRow kStubRows[] = {
    stubRow(CopyDriverKind::Fat, "first"),
    stubRow(CopyDriverKind::Ntfs, "second"),
    stubRow(CopyDriverKind::Ext, "third"),
};

struct Case {
    const char* what;
    // Must hold three entries, since it is indexed by row position without a bounds check.
    std::vector<DriverAnswer> answers; // one per stub row
    int taker;                         // index of the row returned, -1 none
    std::uint64_t gflags;              // the entry's after it
    bool bootable;
};

// Entries start with gflags 0x1. In the second case 0x40 is set, cleared, then set by the taker,
// giving 0x41. In the third the taker's 0x10 survives a later row's clear, giving 0x11, so the
// taker's marks must go on last.
const Case kCases[] = {
    {"none takes it; a decline's mark stays", {{}, {.bootable = true}, {}}, -1, 0x1, true},
    {"the last takes it; its marks go on after the declines'",
     {{.setFlags = 0x40}, {.clearFlags = 0x40}, {.takes = true, .setFlags = 0x40}}, 2, 0x41, false},
    {"the first takes it; a later decline does not clear its marks",
     {{.takes = true, .setFlags = 0x10}, {.clearFlags = 0x10}, {}}, 0, 0x11, false},
};

class ClaimingRow : public EngineErrorFixture {};

TEST_F(ClaimingRow, TheOneRowThatTakesItAndTheMarksOnTheEntry)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ImagePartitionRecord entry;
        entry.gflags = 0x1;
        std::vector<std::string> asked;
        const CopyDriverRow* row = claimingRow(kStubRows, entry, 3, [&](const CopyDriverRow& r) {
            asked.emplace_back(r.name);
            // The subtraction gives the index only because claimingRow passes the array's own
            // elements; a copied row would make it meaningless.
            return c.answers[static_cast<std::size_t>(&r - kStubRows)];
        });
        EXPECT_EQ(asked, (std::vector<std::string>{"first", "second", "third"})) << "every row is asked";
        // Compares addresses, so the result has to point into the caller's array.
        EXPECT_EQ(row, c.taker < 0 ? nullptr : &kStubRows[c.taker]);
        EXPECT_EQ(entry.gflags, c.gflags);
        EXPECT_EQ(entry.bootable, c.bootable);
    }
}

TEST_F(ClaimingRow, APartitionTwoRowsTakeIsRefusedWithBothNamesAndLeftAsItWas)
{
    // The third row takes it both times, paired once with the first row and once with its
    // neighbour, the second.
    for (const std::vector<bool>& takes : std::vector<std::vector<bool>>{{true, false, true}, {false, true, true}}) {
        ImagePartitionRecord entry;
        entry.gflags = 0x1;
        const GError error = errorOf([&] {
            claimingRow(kStubRows, entry, 7, [&](const CopyDriverRow& r) {
                const bool taken = takes[static_cast<std::size_t>(&r - kStubRows)];
                // Even the declining row reports bootable, so the unchanged entry below shows that
                // no answer, a decline's included, is applied before the refusal.
                return DriverAnswer{.takes = taken, .setFlags = taken ? 0x40u : 0x0u, .bootable = true};
            });
        });
        const std::string first = takes[0] ? "first" : "second";
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_PARTITION_TAKEN_TWICE));
        EXPECT_EQ(error.getType(), GError::Declined);
        EXPECT_EQ(error.getText(),
                  "Partition 7 is claimed by both the " + first + " and the third driver; it is not copied");
        EXPECT_EQ(entry.gflags, 0x1u);
        EXPECT_FALSE(entry.bootable);
    }
}

} // namespace
} // namespace Tovra::Testing
