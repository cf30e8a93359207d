/*
 * Checks how disk errors describe, copy and throw themselves, and which block ranges
 * checkBlockRange refuses.
 */
#include "DiskTestDoubles.h"

#include "Disk/Errors/XDiskError.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

TEST(XDiskError, DescribesItselfAsADiskErrorWithItsPayload)
{
    const XDiskError error(TOVRA_HERE, payload("sector 7 unreadable"));
    std::ostringstream text;
    error.describe(text);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // and later text is free to vary.
    EXPECT_EQ(text.str().rfind("A disk error occurred\nsector 7 unreadable\n", 0), 0u) << text.str();

    // Cloning through the base pointer must keep the derived type, or handlers for it would miss
    // the copy.
    std::unique_ptr<Core::GeneralException> copy(XVirtualDiskError(TOVRA_HERE, payload("vhd footer")).clone());
    EXPECT_NE(dynamic_cast<XVirtualDiskError*>(copy.get()), nullptr);
    EXPECT_NE(dynamic_cast<XDiskError*>(copy.get()), nullptr);
    try {
        throw XVirtualDiskError(TOVRA_HERE, payload("vmdk grain"));
    } catch (const XDiskError& caught) {
        std::ostringstream described;
        caught.describe(described);
        EXPECT_NE(described.str().find("vmdk grain"), std::string::npos);
    }
}

// An empty range may start at the end (100) but not past it (101). In the last case 50 + (2^64 -
// 11) wraps to 39, which a plain sum check against 100 would accept.
TEST(CheckBlockRange, RefusesRangesThatLeaveTheDevice)
{
    EXPECT_NO_THROW(checkBlockRange(100, 0, 100));
    EXPECT_NO_THROW(checkBlockRange(100, 100, 0));
    EXPECT_THROW(checkBlockRange(100, 99, 2), XDiskError);
    EXPECT_THROW(checkBlockRange(100, 101, 0), XDiskError);
    // No wrap-around of start + count.
    EXPECT_THROW(checkBlockRange(100, 50, ~0ull - 10), XDiskError);
}

} // namespace
