/*
 * Checks that a descriptor holds one id per type, that a later id of the same type replaces the
 * earlier one in its place, and that ids are found by type.
 */
#include "Filesystem/Descriptor/FilesystemDescriptor.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;

namespace {

TEST(FilesystemDescriptorTest, OneIdOfEachTypeInTheOrderFirstAdded)
{
    FilesystemDescriptor descriptor;
    descriptor.setId(FilesystemId(idDrive, u"c:"));
    descriptor.setId(FilesystemId(idName, u"Data:"));
    descriptor.setId(FilesystemId({u"1:2", u"2:1"}));
    descriptor.setId(FilesystemId(idDrive, u"d:"));
    ASSERT_EQ(descriptor.ids.size(), 3u);
    // The second drive id took over slot 0, and its text was turned to upper case.
    EXPECT_EQ(descriptor.ids[0].id, u"D:");
    EXPECT_EQ(descriptor.ids[1].id, u"DATA:");
    // An id built from a list keeps its texts in idList and leaves id empty.
    EXPECT_EQ(descriptor.ids[2].idType, idAliases);
    EXPECT_TRUE(descriptor.ids[2].id.empty());
    EXPECT_EQ(descriptor.ids[2].idList.size(), 2u);
    ASSERT_NE(descriptor.findId(idName), nullptr);
    EXPECT_EQ(descriptor.findId(idPartition), nullptr);
    EXPECT_EQ(descriptor.DriveType, driveUnknown);
    EXPECT_EQ(descriptor.filesystemInfo, nullptr);
}

} // namespace
