/*
 * Pins the numbers of the format types to their names and families, and checks that FilesystemInfo
 * survives a trip through a property set.
 */
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "FilesystemTestSupport.h"
#include "Utilities/Properties/PropertySet.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;

namespace {

TEST(FilesystemFormatType, NamesAndFamilies)
{
    // 15 is the highest number named here and 16 the first past it; numbers outside the table give
    // a name instead of failing, unlike the family lookup.
    EXPECT_STREQ(formatTypeName(16), "fsfUnknown");
    EXPECT_STREQ(formatTypeName(-1), "fsfUnknown");
    EXPECT_STREQ(formatTypeName(32766), "fsfUnknown");
    EXPECT_STREQ(formatTypeName(15), "fsfExt4");
    EXPECT_STREQ(formatTypeName(12), "fsfReiser");
    EXPECT_STREQ(formatTypeName(0), "fsfFat");
    EXPECT_EQ(getFormatTypeFamily(3), fsfFat);
    EXPECT_EQ(getFormatTypeFamily(7), fsfNtfs);
    EXPECT_EQ(getFormatTypeFamily(13), fsfXfs);
    EXPECT_EQ(getFormatTypeFamily(11), fsfExt3);
}

TEST(FilesystemFormatType, FamilyOfAnUnknownTypeIsAnInternalFault)
{
    // Has to be installed before the call, so that the failed assertion reaches it; its destructor
    // puts the previous server back.
    FilesystemTest::RecordingAbortServer server;
    EXPECT_THROW(getFormatTypeFamily(16), Tovra::Core::XAssert);
    EXPECT_EQ(server.location, "Filesystem/FilesystemFormatType");
    EXPECT_EQ(server.line, 62);
    EXPECT_EQ(server.expression, "false");
}

TEST(FilesystemInfo, PropertySetForm)
{
    Tovra::Utilities::PropertySet empty;
    FilesystemInfo loaded;
    // Set to values other than the defaults, so that loading an empty set must be seen to reset
    // them.
    loaded.formatType = fsfExt3;
    loaded.volumeName = u"old";
    loaded.loadFromPropertySet(empty);
    EXPECT_EQ(loaded.formatType, fsfUnknown);
    EXPECT_EQ(loaded.volumeName, u"");
    EXPECT_TRUE(loaded.cleanlyShutdown);
    EXPECT_TRUE(loaded.noHardError);

    FilesystemInfo info;
    info.formatType = fsfNtfsWindowsXP;
    info.volumeName = u"Dätä";
    // Both flags default to true, so only false shows that they were really stored.
    info.cleanlyShutdown = false;
    info.noHardError = false;
    Tovra::Utilities::PropertySet properties;
    info.saveToPropertySet(properties);
    // Saving again into the same set must replace the values already there.
    info.saveToPropertySet(properties);
    FilesystemInfo back;
    back.loadFromPropertySet(properties);
    EXPECT_EQ(back.formatType, fsfNtfsWindowsXP);
    EXPECT_EQ(back.volumeName, u"Dätä");
    EXPECT_FALSE(back.cleanlyShutdown);
    EXPECT_FALSE(back.noHardError);
}

} // namespace
