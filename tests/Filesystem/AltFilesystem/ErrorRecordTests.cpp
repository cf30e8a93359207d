// Error records, their stream form and the registry's words.
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/AErrorRegistry.h"
#include "Filesystem/AltFilesystem/imglib/common/AStream.h"
#include "Filesystem/AltFilesystem/imglib/common/LibraryIdentity.h"

#include <gtest/gtest.h>

namespace {

// Dumps are compared as whole strings, so one check covers the labels, the order of the
// attributes, the hex form of numbers and what is left out.
std::string errorRecordDump(const AError& error)
{
    std::string text;
    error.info().appendText(text);
    return text;
}

TEST(AErrorTest, RecordAttributes)
{
    AError bare(99, nullptr, 0);
    // Three attributes are counted but the dump shows two. A new record also holds its reference
    // count, which the text omits. A null source and a zero line number print nothing.
    EXPECT_EQ(bare.info().attributeCount(), 3u);
    EXPECT_EQ(errorRecordDump(bare), "Status = 99 (0x63)\nStack trace = \n");

    AError error(104, "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2filesystem", 321);
    // Setting a text key twice joins the values with two spaces under one key, while setting a
    // number key twice keeps two entries. A lookup of such a number finds the older entry, here 7.
    error.info().setText(kKeyNote, "first");
    error.info().setText(kKeyNote, "second");
    error.info().setUInt32(kKeySector, 7);
    error.info().setUInt32(kKeySector, 8);
    EXPECT_EQ(error.note(), "first  second");
    EXPECT_EQ(error.info().getUInt32(kKeySector), 7u);
    EXPECT_EQ(errorRecordDump(error), "Status = 104 (0x68)\n"
                                      "Source file = src/Filesystem/AltFilesystem/imglib/fs/ext2/e2filesystem\n"
                                      "Line number = 321 (0x141)\n"
                                      "Stack trace = \n"
                                      "Note = first  second\n"
                                      "Sector = 7 (0x7)\n"
                                      "Sector = 8 (0x8)\n");
    // Removal takes out one entry, not the whole key: the 7 goes and the 8 behind it becomes the
    // value that is found.
    error.info().remove(kKeySector);
    EXPECT_EQ(error.info().getUInt32(kKeySector), 8u);

    // The original status is stored at the first change and then left alone, so after 104, 103 and
    // 152 it is still 104 and not 103.
    error.info().setStatus(103);
    error.info().setStatus(152);
    EXPECT_EQ(error.status(), 152u);
    EXPECT_EQ(error.info().getUInt32(kKeyOriginalStatus), 104u);
}

TEST(AErrorTest, HandlesShareOneCountedRecord)
{
    AError first(5, nullptr, 0);
    EXPECT_EQ(first.info().getUInt32(kKeyReferenceCount), 1u);
    {
        // Copying and assigning share the record instead of duplicating it. With first, copy and
        // other on one record the count is 3, and the record other began with is dropped.
        AError copy = first;
        AError other(6, nullptr, 0);
        other = copy;
        EXPECT_EQ(&other.info(), &first.info());
        EXPECT_EQ(first.info().getUInt32(kKeyReferenceCount), 3u);
        // Self-assignment must leave the count at 3. Letting go of the old record before taking
        // the new one could destroy a record that is still in use.
        other = other;
        EXPECT_EQ(first.info().getUInt32(kKeyReferenceCount), 3u);
    }
    EXPECT_EQ(first.info().getUInt32(kKeyReferenceCount), 1u);
    try {
        // A throw copies the handle into the exception object, so the caught error refers to the
        // same record. When the handler ends that copy is gone and the count is 1 again.
        throw first;
    } catch (const AError& caught) {
        EXPECT_EQ(&caught.info(), &first.info());
    }
    EXPECT_EQ(first.info().getUInt32(kKeyReferenceCount), 1u);
}

TEST(AErrorTest, StreamForm)
{
    AError error(92, "src/x", 12);
    error.info().setText(kKeyPath, "/a/b");
    // This value needs 41 bits, so the dump of the record read back would differ if the stream cut
    // it to 32.
    error.info().setUInt64(kKeyOffset, 1ull << 40);
    error.info().setBool(kKeyCondition, true);
    AMemoryStream out;
    // The size computed beforehand, the count that write returns and the bytes that reached the
    // stream must all agree.
    EXPECT_EQ(error.info().write(out), error.info().serializedSize());
    EXPECT_EQ(out.bytes().size(), error.info().serializedSize());

    AError copy = error;
    AError back;
    AMemoryStream in(out.bytes());
    back.info().read(in);
    EXPECT_EQ(errorRecordDump(back), errorRecordDump(error));
    // The stream's count belongs to the other record's handles.
    EXPECT_EQ(back.info().getUInt32(kKeyReferenceCount), 1u);

    AError empty;
    // A default error already has attributes. Removing the key at index 0 until none is left works
    // even if a key occurs twice, since one entry goes per pass.
    while (empty.info().attributeCount() != 0) {
        empty.info().remove(empty.info().keyAt(0));
    }
    AMemoryStream emptyOut;
    // With no attributes the stream form is two four-byte words and nothing else.
    EXPECT_EQ(empty.info().write(emptyOut), 8u);
    EXPECT_EQ(emptyOut.bytes(), (std::vector<std::uint8_t>{0x01, 0x37, 0x6F, 0x35, 0x56, 0xF3, 0xD0, 0xE7}));
    // Reading skips the first word whatever it holds.
    AMemoryStream odd(std::vector<std::uint8_t>{9, 9, 9, 9, 0x56, 0xF3, 0xD0, 0xE7});
    // Reading replaces what the record held: back had status 92 from the earlier read, and after
    // this empty record it has no status at all.
    back.info().read(odd);
    EXPECT_FALSE(back.info().has(kKeyStatus));

    // A record cut short is a deserialize error, not a read past the end.
    std::vector<std::uint8_t> cut(out.bytes().begin(), out.bytes().end() - 6);
    // Six bytes are missing from the end, so the data stops inside the record and read has to
    // notice by itself.
    AMemoryStream shortIn(cut);
    try {
        back.info().read(shortIn);
        FAIL() << "a cut record was read";
    } catch (const AError& failure) {
        EXPECT_EQ(failure.status(), kErrorDeserialize);
    }
}

TEST(AErrorRegistryTest, MessagesOfTheTable)
{
    AErrorRegistry registry;
    struct Case {
        std::uint32_t id;
        const char* text;
    };
    // Ids 40 and 94 share one text, so a text does not identify an id. Id 15 lies in a gap between
    // known ids and 221 comes right after a known one; both fall back to the unknown text.
    for (const Case& c : {
             Case{0, "No error."},
             Case{2, "The operation was cancelled."},
             Case{5, "Memory allocation failed."},
             Case{11, "Invalid GUID.  A GUID must be in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"},
             Case{35, "The disk read operation failed."},
             Case{40, "The file could not be created."},
             Case{94, "The file could not be created."},
             Case{92, "The file path is invalid."},
             Case{96, "The file name is not unique (it already exists) in this directory."},
             Case{99, "The file (directory entry) was not found."},
             Case{103, "The volume is full."},
             Case{104, "The volume is invalid."},
             Case{125, "The image is not usable by Fendrick. "},
             Case{143, "Timed out while waiting for data from the network."},
             Case{152, "There is not enough space to add or resize the partition."},
             Case{186, "The file specified by -mig=... doesn't seem to contain a [UserInfo] section with a "
                       "Description key in it."},
             Case{220, "The drive was not mapped."},
             Case{15, "Unknown error"},
             Case{221, "Unknown error"},
         }) {
        EXPECT_STREQ(registry.message(c.id), c.text) << c.id;
    }
    // Counts the ids that have a text of their own, with 0 among them. Adding or removing a table
    // entry within this range changes the expected number.
    int known = 0;
    for (std::uint32_t id = 0; id < 1000; ++id) {
        known += std::string(registry.message(id)) != "Unknown error";
    }
    EXPECT_EQ(known, 128);
    EXPECT_STREQ(registry.messageFor(AError(104, nullptr, 0)), "The volume is invalid.");
}

TEST(AErrorRegistryTest, CausesAndResolutions)
{
    AErrorRegistry registry;
    struct Case {
        std::uint32_t id;
        const char* causes;
        const char* resolutions;
    };
    // Causes and resolutions are independent lists: 99 has three of one and four of the other, and
    // 183 has a cause but no resolution. A known id without entries, such as 104, gives empty
    // strings just as the unknown 15 and 500 do.
    const Case cases[] = {
        {99,
         "- There is a problem with the filesystem.\n"
         "- There was an internal program error.\n"
         "- The image index is incomplete, out of date, or not associated with this image.\n",
         "- Run chkdsk (NT, 2000, XP), scandisk (95, 98), or fsck (Linux) and try the operation again.\n"
         "- Try the operation again.  If you are unable to resolve this problem, please report it to Quellmark "
         "Inc.\n"
         "- Rebuild the image index with the 'makeimx' utility.\n"
         "- Erase the image index (the file with a .imx extension).\n"},
        {3,
         "- The format of a command line parameter was invalid.\n"
         "- The combination of command line parameters was invalid.\n",
         "- Check the syntax of the command-line parameter(s).\n"
         "- Check the command-line parameters for conflicting or incomplete combinations.\n"},
        {103, "- The volume where data is being written is full.\n",
         "- Increase the size of the partition being written to.\n"},
        {183, "- In text mode, all necessary options were not specified on the command line\n", ""},
        {104, "", ""},
        {15, "", ""},
        {500, "", ""},
    };
    for (const Case& c : cases) {
        const AError error(c.id, nullptr, 0);
        // The caller's prefix goes in front of every entry and a newline follows it, so an empty
        // list yields no stray prefix.
        EXPECT_EQ(registry.causesText(error, "- "), c.causes) << c.id;
        EXPECT_EQ(registry.resolutionsText(error, "- "), c.resolutions) << c.id;
    }
}

TEST(AErrorRegistryTest, ReportAddsTheRevisionOnce)
{
    AErrorRegistry registry;
    const AError error(104, nullptr, 0);
    const std::string report = registry.reportText(error);
    EXPECT_EQ(report, "Status = 104 (0x68)\nStack trace = \nImaging library revision = " + LibraryRevisionText() +
                          "\n");
    // A second report on the same error must come out identical, with one revision line and not
    // two.
    EXPECT_EQ(registry.reportText(error), report);
}

} // namespace
