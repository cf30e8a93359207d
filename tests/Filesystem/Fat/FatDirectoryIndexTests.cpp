// The directory's name index and editor: entries added with long names and
// numeric tails, deleted and renamed (longer names move, a change of case
// keeps the 8.3 name), records reused, the label, and a subdirectory with a
// bad stored short name still listed; results checked with mdir and fsck.fat.
#include "FatTestGraph.h"

#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using namespace FatTest;
using Record = std::array<std::uint8_t, 32>;

// A record with nothing set but attribute and times: the name bytes stay zero because addEntry
// takes the names as separate arguments, and first cluster and size stay zero, which makes it an
// empty file with no chain.
Record fileTemplate()
{
    Record r{};
    Fs::FatDirectoryRecordView view(r.data());
    view.setAttributes(Fs::FatDirectoryRecordView::kArchive);
    view.setWriteDateTime(0x5A21, 0x6000);
    view.setCreationDateTime(0x5A21, 0x6000, 0);
    return r;
}

class FatDirectoryIndex : public Fat16Volume {
protected:
    void SetUp() override
    {
        // A skip raised in the base only returns from the base's own SetUp, so it has to be asked
        // for here before anything uses the graph.
        Fat16Volume::SetUp();
        if (IsSkipped())
            return;
        names_ = std::make_unique<Fs::FatNameHelper>(Tovra::Utilities::makeStringConverter(437));
        // A subdirectory made by mtools, so fsck.fat knows its parent entry.
        image_ = folder_.file("v.img");
        // The folder must exist in the image before the bytes are read. The graph made by the base
        // does not know it, so it is replaced by one over the new bytes.
        ASSERT_TRUE(mtools("mmd -i '" + image_ + "' ::/sub"));
        bytes_ = readBytes(image_);
        graph_ = std::make_unique<FatGraph>(bytes_);
        subCluster_ = firstClusterOf("SUB        ");
    }

    // Compares the 11 raw name bytes, so the argument is padded to 8 + 3 without a dot. Returns 0
    // when nothing matches, and 0 given to open() means the root, not an error.
    std::uint32_t firstClusterOf(const char* stored)
    {
        EntryStreamHandle root = openEntryStream(*graph_, 0);
        for (std::uint64_t i = 0; i < root->get()->getEntryCount(); ++i) {
            const Fs::FatDirectoryRecordView view(root->get()->getEntry(i));
            if (std::memcmp(root->get()->getEntry(i), stored, 11) == 0)
                return view.getFirstCluster();
        }
        return 0;
    }

    // Cluster 0 stands for the root and also sets the root argument. Each call builds a new
    // FatDirectory, so a second open() indexes the stored records again and shows what was really
    // written.
    std::unique_ptr<Fs::FatDirectory> open(std::uint32_t cluster)
    {
        return std::make_unique<Fs::FatDirectory>(*names_, graph_->guard.flag(), openEntryStream(*graph_, cluster),
                                                  cluster == 0, false);
    }

    // Writes the volume back to the image and lists the folder with mdir.
    std::string listing(Fs::FatDirectory& directory, const std::string& folder)
    {
        // The order matters: the directory flushes into the graph, the graph into its bytes, and
        // only then is the image file written. Otherwise mdir would list an older state.
        directory.flush();
        graph_->flush();
        writeBytes(image_, graph_->bytes());
        return mtoolsOutput("mdir -a -i '" + image_ + "' '::/" + folder + "'");
    }

    // Checks the image file, not the graph, so it sees the state of the last listing() call. With
    // -n nothing in the image is changed.
    bool fsckClean() { return TestSupport::runQuiet("fsck.fat -n '" + image_ + "'") == 0; }

    std::unique_ptr<Fs::FatNameHelper> names_;
    std::string image_;
    std::uint32_t subCluster_ = 0;
};

TEST_F(FatDirectoryIndex, AddsFindsAndDeletesByLongAndShortName)
{
    auto sub = open(subCluster_);
    const Record t = fileTemplate();
    // The index returned is that of the short record, which follows its long-name records. Records
    // 0 and 1 are the dot entries, so the long name goes to 2 and the short record to 3.
    EXPECT_EQ(sub->addEntry(u"readme.txt", "", t.data()), 3u) << "one long-name record at 2";
    EXPECT_EQ(sub->getShortName(3), "README.TXT");
    // Status 1 is a name already taken. Case is ignored, and a new short name is checked as well
    // as a new long one.
    EXPECT_EQ(statusOf([&] { sub->addEntry(u"Readme.TXT", "", t.data()); }), 1);
    EXPECT_EQ(statusOf([&] { sub->addEntry(u"", "README.TXT", t.data()); }), 1);
    // 18 units need two long-name records of 13, so they take 4 and 5 and the short record 6. The
    // next name, of 19 units, takes 7 to 9 in the same way.
    EXPECT_EQ(sub->addEntry(u"Long File Name.txt", "", t.data()), 6u);
    EXPECT_EQ(sub->addEntry(u"Long File Names.txt", "", t.data()), 9u);
    EXPECT_EQ(sub->getShortName(6), "LONGFI~1.TXT");
    EXPECT_EQ(sub->getShortName(9), "LONGFI~2.TXT");
    EXPECT_EQ(sub->addEntry(u"", "PLAIN.TXT", t.data()), 10u);
    EXPECT_EQ(statusOf([&] { sub->addEntry(u"plain.txt", "", t.data()); }), 1);
    EXPECT_EQ(sub->getNameEntryIndex(u"LONG file NAMES.TXT"), 9u);
    // A lookup matches the generated 8.3 name as well as the long one, and both lead to the same
    // short record.
    EXPECT_EQ(sub->getNameEntryIndex(u"longfi~1.txt"), 6u);
    EXPECT_EQ(sub->getNameEntryIndex(u"missing"), Fs::FatDirectory::kNotFound);
    // A name with a forbidden character is an error with its own status, not a plain kNotFound.
    EXPECT_EQ(statusOf([&] { sub->getNameEntryIndex(u"a*b"); }), 35);
    EXPECT_EQ(statusOf([&] { sub->checkDeleteable(); }), 7);

    // The three records of the first long name: only byte 0 changes.
    Record before;
    // Record 5 is the long-name record just before the short one. It is copied first because the
    // delete marks it in place.
    std::memcpy(before.data(), sub->getEntry(5), 32);
    sub->deleteEntry(6);
    EXPECT_EQ(sub->getEntry(5)[0], 0xE5);
    EXPECT_EQ(std::memcmp(sub->getEntry(5) + 1, before.data() + 1, 31), 0);
    // 16 units take two long-name records and a short one, which fits the hole at 4 to 6 exactly.
    EXPECT_EQ(sub->addEntry(u"Readme.TXT again", "", t.data()), 6u) << "the hole of three records is reused";
    const std::string list = listing(*sub, "sub");
    EXPECT_NE(list.find("Readme.TXT again"), std::string::npos) << list;
    EXPECT_NE(list.find("Long File Names.txt"), std::string::npos) << list;
    EXPECT_EQ(list.find("Long File Name.txt"), std::string::npos) << list;
    // An entry without a long name shows only in mdir's padded 8.3 columns, hence the spaces in
    // place of the dot.
    EXPECT_NE(list.find("PLAIN    TXT"), std::string::npos) << list;
    EXPECT_TRUE(fsckClean());

    // Reopened, the directory indexes what was written.
    auto again = open(subCluster_);
    EXPECT_EQ(again->getNameEntryIndex(u"readme.txt again"), 6u);
    EXPECT_EQ(again->getLongName(9), u"Long File Names.txt");
}

TEST_F(FatDirectoryIndex, RenamesMoveOnlyWhenTheNameNeedsMoreRecords)
{
    auto sub = open(subCluster_);
    const Record t = fileTemplate();
    const std::uint64_t report = sub->addEntry(u"report.txt", "", t.data());
    const std::uint64_t other = sub->addEntry(u"other.txt", "", t.data());
    // A change of case only: same index, same 8.3 name.
    EXPECT_EQ(sub->updateEntryLongName(report, u"Report.TXT"), report);
    EXPECT_EQ(sub->getShortName(report), "REPORT.TXT");
    EXPECT_EQ(sub->getLongName(report), u"Report.TXT");
    // A name of three records moves the short record and clears its old place.
    const std::uint64_t moved = sub->updateEntryLongName(report, u"A much longer report name.txt");
    EXPECT_NE(moved, report);
    EXPECT_EQ(sub->getEntry(report)[0], 0xE5);
    // A move differs from deleteEntry, which leaves the other 31 bytes alone: here the old short
    // record is wiped behind its deleted mark.
    EXPECT_EQ(sub->getEntry(report)[1], 0);
    EXPECT_EQ(sub->getNameEntryIndex(u"report.txt"), Fs::FatDirectory::kNotFound);
    EXPECT_EQ(sub->getNameEntryIndex(u"A MUCH LONGER REPORT NAME.TXT"), moved);
    // A rename is held to the same duplicate check as an add, again without regard to case.
    EXPECT_EQ(statusOf([&] { sub->updateEntryLongName(other, u"a much longer report name.txt"); }), 1);
    // To a short name only: the old names are free again.
    sub->updateEntryShortName(other, "NEW.TXT");
    EXPECT_EQ(sub->getNameEntryIndex(u"other.txt"), Fs::FatDirectory::kNotFound);
    // The short record keeps its index, as a short name alone needs no further records.
    EXPECT_EQ(sub->getNameEntryIndex(u"new.txt"), other);
    EXPECT_EQ(sub->addEntry(u"other.txt", "", t.data()), report) << "the freed records at the start";
    const std::string list = listing(*sub, "sub");
    EXPECT_NE(list.find("A much longer report name.txt"), std::string::npos) << list;
    EXPECT_NE(list.find("NEW      TXT"), std::string::npos) << list;
    EXPECT_TRUE(fsckClean());
}

TEST_F(FatDirectoryIndex, RootLabelAndFullRegion)
{
    auto root = open(0);
    EXPECT_EQ(root->getVolumeLabel(), "");
    root->setVolumeLabel("TOVRA VOL");
    EXPECT_EQ(root->getVolumeLabel(), "TOVRA VOL");
    // A refused label leaves the one already set in place, as the listing after it shows.
    EXPECT_EQ(statusOf([&] { root->setVolumeLabel("a*b"); }), 35);
    EXPECT_NE(listing(*root, "").find("TOVRA VOL"), std::string::npos);
    root->deleteVolumeLabel();
    EXPECT_EQ(root->getVolumeLabel(), "");
    const Record t = fileTemplate();
    std::int32_t status = 0;
    // Each short-only name takes one record, so 600 is more than the region's 512 and the loop
    // ends at the first refusal.
    for (int i = 0; i < 600 && status == 0; ++i)
        status = statusOf([&] { root->addEntry(u"", "F" + std::to_string(i) + ".TXT", t.data()); });
    EXPECT_EQ(status, 9) << "the fixed root region cannot grow";
    // SUB holds one of the 512 records and the deleted label's record is free again, which leaves
    // 511 files, F0 to F510.
    EXPECT_NE(listing(*root, "").find("F510     TXT"), std::string::npos);
    EXPECT_TRUE(fsckClean()) << TestSupport::commandOutput("fsck.fat -n '" + image_ + "'");

    graph_->guard.setReadOnly(true);
    // Finding the entry only reads and still works; the delete is what gives status 20.
    EXPECT_EQ(statusOf([&] { root->deleteEntry(root->getNextEntryIndex(0)); }), 20);
}

TEST_F(FatDirectoryIndex, BadStoredShortNameInASubdirectoryLeavesTheRestListed)
{
    {
        auto sub = open(subCluster_);
        const Record t = fileTemplate();
        sub->addEntry(u"", "GOOD1.TXT", t.data());
        sub->addEntry(u"", "BAD.TXT", t.data());
        sub->addEntry(u"", "GOOD2.TXT", t.data());
        // Records 0 and 1 are the dot entries, so the three files are at 2, 3 and 4.
        std::uint8_t* bad = sub->getEntry(3);
        Record changed;
        std::memcpy(changed.data(), bad, 32);
        changed[1] = 'a'; // lower case is not a stored short name
        // The edited copy goes back through updateEntry so that the flush has a changed block to
        // write.
        sub->updateEntry(3, changed.data());
        sub->flush();
    }
    auto sub = open(subCluster_);
    // The bad entry is still counted, and the dot entries are not.
    EXPECT_EQ(sub->getIndexedEntryCount(), 3u);
    EXPECT_EQ(sub->getNameEntryIndex(u"good2.txt"), 4u);
    // The bad name raises its error only when that record's name is asked for; opening the
    // directory did not fail. The delete below works by index and needs no readable name.
    EXPECT_EQ(statusOf([&] { sub->getShortName(3); }), 40);
    sub->deleteEntry(3);
    EXPECT_EQ(sub->getIndexedEntryCount(), 2u);
}

} // namespace
