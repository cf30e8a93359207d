/*
 * Checks the table that collects pending deletions and additions for an NTFS volume. Deletions are
 * kept by file record number and list the names to remove; additions form a tree of path nodes and
 * file records. The tests fill a table, query it or print its tree with shape, and compare the
 * result. Misuse is expected to throw XAssert, with an AssertCatcher in scope that keeps the text
 * of the failed condition.
 */
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/Models/AssertCatcher.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"

#include <gtest/gtest.h>

namespace {

using namespace Tovra;

// Returns a bare pointer that the caller must hand to a table or a child list; the tests never
// delete it themselves. The size and dates are arbitrary, and deleted marks an addition as
// cancelled.
NtfsFileAdditionRecord* makeRecord(const std::u16string& name, bool directory = false, bool deleted = false)
{
    DirectoryEntryProperties::Flags flags;
    flags.directory = directory;
    return new NtfsFileAdditionRecord(std::make_unique<DirectoryEntryProperties>(
                                          name, 10, Utilities::DateTime(1), Utilities::DateTime(2),
                                          Utilities::DateTime(3), flags),
                                      deleted);
}

// Prints the tree depth first, one dot per level before each name. The root has depth 0 and an
// empty name, so the text starts with a lone semicolon: a file "stay" in "keep" gives
// ";.keep;..stay;".
std::string shape(PlvTreeNode& root)
{
    std::string out;
    PlvTreeNodeDepthFirstIterator it(&root);
    while (PlvTreeNode* node = it.current()) {
        it.next();
        out += std::string(node->getDepth(), '.') + node->getName() + ";";
    }
    return out;
}

TEST(NtfsFileOperationTable, DeletionRecordsAndNameQueries)
{
    NtfsFileOperationTable table;
    EXPECT_TRUE(table.isEmpty());
    // The 3 is how many names the file has in all; it counts as deleted completely once that many
    // entries are listed.
    NtfsFileDeletionRecord& record = table.addFileDeletionRecord(40, 3);
    record.addFileDeletionEntry(makeFileDeletionEntry(5, u"a.txt"));
    record.addFileDeletionEntry(makeFileDeletionEntry(7, u"b.txt"));
    EXPECT_FALSE(table.isFileDeletedCompletely(40));
    EXPECT_TRUE(table.isFileNameDeleted(40, 5, u"a.txt"));
    // Names are compared by exact case here, unlike the paths of additions.
    EXPECT_FALSE(table.isFileNameDeleted(40, 5, u"A.TXT"));
    EXPECT_FALSE(table.isFileNameDeleted(40, 9, u"c.txt"));
    EXPECT_FALSE(table.isFileNameDeleted(41, 5, u"a.txt"));
    record.addFileDeletionEntry(makeFileDeletionEntry(9, u"c.txt"));
    EXPECT_TRUE(table.isFileDeletedCompletely(40));
    // With all three names gone, any name under any parent counts as deleted, even one that was
    // never listed.
    EXPECT_TRUE(table.isFileNameDeleted(40, 1, u"anything"));

    NtfsFileDeletionRecord& over = table.addFileDeletionRecord(12, 1);
    // Two entries against a stated total of one: the total rises to 2 rather than staying below
    // the entries held.
    over.addFileDeletionEntries({makeFileDeletionEntry(5, u"x"), makeFileDeletionEntry(5, u"y")});
    EXPECT_EQ(over.getTotalFileEntriesForRecord(), 2);
    EXPECT_TRUE(table.isFileDeletedCompletely(12));

    const auto records = table.getFileDeletionRecords();
    ASSERT_EQ(records.size(), 2u);
    // Records come back ordered by number, although 40 was added before 12.
    EXPECT_EQ(records[0]->getMainMftno(), 12u);
    EXPECT_EQ(records[1]->getMainMftno(), 40u);

    ModelsTest::AssertCatcher catcher;
    // A record number can be added once only; the same holds for a child number below. An object
    // id must be set before it is read.
    EXPECT_THROW(table.addFileDeletionRecord(40, 1), Core::XAssert);
    over.addChildMftno(13);
    EXPECT_THROW(over.addChildMftno(13), Core::XAssert);
    EXPECT_THROW(over.getObjectId(), Core::XAssert);
    // The catcher holds the latest failure, so this matches the third throw and not the two before
    // it.
    EXPECT_EQ(catcher.expression, "hasValidObjectId()");
}

TEST(NtfsFileOperationTable, AdditionsFiledByPathIgnoringCase)
{
    NtfsFileOperationTable table;
    table.addFileAddition(u"Windows\\System32", makeRecord(u"new.dll"));
    // Joins the folders made by the line above, which keep their first spelling.
    table.addFileAddition(u"WINDOWS\\system32", makeRecord(u"other.dll"));
    table.addFileAddition(u"", makeRecord(u"Tools", true));
    // Finds the added directory "Tools" and files the new record beneath that record, not beneath
    // a second node of the same name.
    table.addFileAddition(u"tools", makeRecord(u"tool.exe"));
    EXPECT_EQ(shape(table.getFileAdditionsRoot()), ";.Windows;..System32;...new.dll;...other.dll;.Tools;..tool.exe;");
    // Four records; the path nodes Windows and System32 don't count.
    EXPECT_EQ(table.countFileAdditions(), 4u);
    EXPECT_TRUE(table.hasFileAdditions());
    auto* dll = table.getFileAdditionsRoot().getChildren().get(0)->getChildren().get(0)->getChildren().get(0);
    // The pathname is put together from the parents' names, without the root's empty one.
    EXPECT_EQ(static_cast<NtfsFileAdditionNode*>(dll)->getUcs2Pathname(), u"Windows\\System32\\new.dll");

    ModelsTest::AssertCatcher catcher;
    // The trailing backslash leaves an empty last part, which is refused.
    EXPECT_THROW(table.addFileAddition(u"Windows\\", makeRecord(u"x")), Core::XAssert);
    EXPECT_EQ(catcher.expression, "!subPath.empty()");
}

TEST(NtfsFileOperationTable, CancelledAdditionsAreRemovedWithTheirEmptyPaths)
{
    NtfsFileOperationTable table;
    table.addFileAddition(u"a\\b", makeRecord(u"gone", false, true));
    NtfsFileAdditionRecord* dir = makeRecord(u"dir", true, true);
    // The table keeps this very object, so children added through dir below appear in its tree.
    table.addFileAddition(u"keep", dir);
    // Below a cancelled directory, through a path node: goes with it.
    dir->getChildren().add(new NtfsFileAdditionPath(u"p"));
    dir->getChildren().get(0)->getChildren().add(makeRecord(u"inner", false, true));
    dir->getChildren().add(makeRecord(u"child", false, true));
    table.addFileAddition(u"keep", makeRecord(u"stay"));
    // Cancelled records are still in the tree but aren't counted, which leaves "stay".
    EXPECT_EQ(table.countFileAdditions(), 1u);

    table.removeDeletedFileAdditions();
    // Nodes a and b vanish because nothing is left in them, while "keep" remains for the sake of
    // "stay".
    EXPECT_EQ(shape(table.getFileAdditionsRoot()), ";.keep;..stay;");
    table.addFileAddition(u"x", makeRecord(u"last", false, true));
    table.removeDeletedFileAdditions();
    EXPECT_EQ(shape(table.getFileAdditionsRoot()), ";.keep;..stay;");
}

TEST(NtfsFileOperationTable, CopiesShareNothing)
{
    NtfsFileOperationTable table;
    table.addFileDeletionRecord(9, 1).addFileDeletionEntry(makeFileDeletionEntry(5, u"a"));
    NtfsFileDeletionRecord::ObjectId id{};
    id[0] = 0x42;
    table.getFileDeletionRecord(9)->setObjectId(id);
    auto* record = makeRecord(u"f");
    record->addDataStream({128, u"", 4096, 10});
    table.addFileAddition(u"d", record);

    // Copied before the changes below, each of which would show in the copy if the two shared a
    // record or node.
    NtfsFileOperationTable copy(table);
    record->setDataStreamOffset(0, 1);
    table.getFileDeletionRecord(9)->addFileDeletionEntry(makeFileDeletionEntry(6, u"b"));
    table.clear();
    EXPECT_FALSE(table.hasFileAdditionsRoot());
    EXPECT_TRUE(table.isEmpty());

    ASSERT_NE(copy.getFileDeletionRecord(9), nullptr);
    EXPECT_EQ(copy.getFileDeletionRecord(9)->getFileDeletionEntries().size(), 1u);
    EXPECT_EQ(copy.getFileDeletionRecord(9)->getObjectId()[0], 0x42);
    // The cast also proves that the copied node kept its concrete type and wasn't reduced to a
    // plain tree node.
    auto* copied = dynamic_cast<NtfsFileAdditionRecord*>(
        copy.getFileAdditionsRoot().getChildren().get(0)->getChildren().get(0));
    ASSERT_NE(copied, nullptr);
    // Still the third value given to addDataStream, though the original's offset was set to 1
    // after the copy.
    EXPECT_EQ(copied->getDataStreams()[0].offset, 4096);
    EXPECT_STREQ(copied->getName(), "f");

    ModelsTest::AssertCatcher catcher;
    // The record has one stream, so index 1 is out of range.
    EXPECT_THROW(copied->setDataStreamOffset(1, 0), Core::XAssert);
    // After clear there is no root to return; hasFileAdditionsRoot is the way to ask first.
    EXPECT_THROW(table.getFileAdditionsRoot(), Core::XAssert);
}

} // namespace
