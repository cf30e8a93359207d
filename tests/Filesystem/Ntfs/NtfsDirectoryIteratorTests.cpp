// A mounted NTFS volume's directories: listed as ntfsls lists them, names
// added with their 8.3 aliases, names and files deleted, flags and times
// written, as the ntfs-3g tools and a FUSE mount then see them.
#include "NtfsMountVolume.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryIterator.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

std::string ntfsDirectoryIteratorUtf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::set<std::string> ntfsDirectoryIteratorLines(const std::string& text)
{
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.insert(line);
    return result;
}

// A field of ntfsinfo's dump of the first attribute of the type ("$FILE_NAME").
std::string infoField(const std::string& dump, const std::string& attribute, const std::string& label)
{
    const std::size_t at = dump.find("Dumping attribute " + attribute);
    if (at == std::string::npos)
        return "(no " + attribute + ")";
    const std::size_t field = dump.find(label + ":", at);
    if (field == std::string::npos)
        return "(no " + label + ")";
    const std::size_t start = dump.find_first_not_of(" \t", field + label.size() + 1);
    return dump.substr(start, dump.find('\n', start) - start);
}

// ntfsinfo's form of an NTFS time: "Fri Dec 18 08:40:57 2026 UTC", a day
// below 10 padded with a blank ("Fri Jan  1 ...").
std::string toolTime(std::uint64_t filetime)
{
    const std::time_t seconds = static_cast<std::time_t>(filetime / 10000000 - 11644473600ull);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y UTC", &utc);
    return text;
}

class NtfsDirectories : public MountedVolumeTest {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfsls") != 0 || run("command -v ntfsinfo") != 0)
            GTEST_SKIP() << "ntfs-3g tools (mkntfs, ntfsls, ntfsinfo) are not installed";
        if (run("command -v ntfs-3g") != 0 || run("command -v fusermount") != 0 || run("command -v setfattr") != 0)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here (ntfs-3g, fusermount and setfattr are needed)";
        ASSERT_TRUE(makeNtfs(image_, 8));
        std::filesystem::create_directory(mount_);
        if (inFuseMount(image_, mount_,
                        "mkdir sub && echo hi > sub/x.txt && touch 'Program Files' && "
                        "setfattr -n system.ntfs_dos_name -v PROGRA~1 'Program Files' && "
                        "printf 12345 > README.TXT && ln README.TXT link.txt && "
                        "printf victim > victim.txt") != 0)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here";
    }
    static std::vector<DirectoryEntryRef> list(const DirectoryEntryRef& directory)
    {
        FilesystemStatus status;
        std::vector<DirectoryEntryRef> entries;
        auto iterator = directory->getIterator(status, u"*");
        EXPECT_TRUE(iterator);
        for (; iterator && !iterator->atEnd(); iterator->positionAtNext(status))
            entries.push_back(iterator->get(status));
        return entries;
    }
    static std::set<std::string> names(const DirectoryEntryRef& directory)
    {
        std::set<std::string> result;
        for (const auto& entry : list(directory))
            result.insert(
                ntfsDirectoryIteratorUtf8(std::static_pointer_cast<NTFSDirectoryNode>(entry)->getEntry()->getName()));
        return result;
    }
    std::set<std::string> fuseNames()
    {
        const std::string listing = folder_ / "listing";
        EXPECT_EQ(inFuseMount(image_, mount_, "ls -1 > '" + listing + "'", ",ro"), 0);
        return ntfsDirectoryIteratorLines(output("cat '" + listing + "'"));
    }
};

TEST_F(NtfsDirectories, IteratorListsWhatNtfslsLists)
{
    FileBasedFilesystemRef volume = mount(mountReadOnly);
    ASSERT_TRUE(volume);
    const DirectoryEntryRef root = volume->getRootDirectory();
    EXPECT_EQ(names(root), ntfsDirectoryIteratorLines(tool("ntfsls")));

    // Sizes, times and flags as ntfsinfo dumps the file's $FILE_NAME.
    const std::string dump = tool("ntfsinfo -F /README.TXT");
    FilesystemStatus status;
    const DirectoryEntryRef readme = root->find(status, u"readme.txt");
    ASSERT_TRUE(readme);
    auto& node = static_cast<NTFSDirectoryNode&>(*readme);
    // ntfsls -l gives the sizes the directory keys hold: "       5 Dec 18 08:40 2026 README.TXT".
    for (const auto& entry : list(root)) {
        const std::string name = ntfsDirectoryIteratorUtf8(entry->getName());
        std::smatch m;
        const std::string listing = tool("ntfsls -l");
        ASSERT_TRUE(std::regex_search(listing, m,
                                      std::regex("\\s*([0-9]+) [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{5} [0-9]{4} " +
                                                 std::regex_replace(name, std::regex("[.~]"), "\\$&") + "\n")))
            << listing;
        EXPECT_EQ(std::to_string(entry->getSize()), m[1].str()) << name;
    }
    EXPECT_EQ(toolTime(readme->getModifiedDateTime().getValue()), infoField(dump, "$FILE_NAME", "File Altered Time"));
    EXPECT_EQ(toolTime(readme->getCreationDateTime().getValue()), infoField(dump, "$FILE_NAME", "File Creation Time"));
    char flags[32];
    std::snprintf(flags, sizeof flags, "(0x%08x)", node.getEntry()->getFileAttributes());
    EXPECT_NE(infoField(dump, "$FILE_NAME", "File attributes").find(flags), std::string::npos);
    EXPECT_EQ(readme->getNumberOfHardLinks(), 2u);
    EXPECT_TRUE(root->find(status, u"sub")->isDirectory());
    EXPECT_EQ(names(root->find(status, u"sub")), std::set<std::string>{"x.txt"});
    // A directory by its record number, found through its name in its parent.
    auto& ntfs = static_cast<NTFSFilesystem&>(*volume);
    const DirectoryEntryRef sub = ntfs.getDirectory(root->find(status, u"sub")->getId());
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->getName(), u"sub");
    EXPECT_EQ(names(sub), std::set<std::string>{"x.txt"});
    EXPECT_EQ(ntfs.getDirectory(5), root);
    EXPECT_FALSE(ntfs.getDirectory(readme->getId() + 1000));

    // One name: the iterator stands on it and does not move.
    auto single = root->getIterator(status, u"Program Files");
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->atEnd());
    EXPECT_EQ(std::static_pointer_cast<NTFSDirectoryNode>(single->get(status))->getAlternateName(), u"PROGRA~1");
    EXPECT_FALSE(single->positionAtNext(status));
    EXPECT_FALSE(single->atEnd());
    EXPECT_FALSE(root->getIterator(status, u"missing"));
    EXPECT_EQ(status.code(), FilesystemStatus::fsDoesNotExist);
    EXPECT_FALSE(root->find(status, u"missing"));
    EXPECT_EQ(status.code(), FilesystemStatus::fsDoesNotExist);

    // With the setting, system files, "." and DOS aliases too.
    settings_->set(Tovra::Utilities::Keys::kNtfsListSystemFiles, true);
    std::set<std::string> all = ntfsDirectoryIteratorLines(tool("ntfsls -a -s"));
    all.merge(ntfsDirectoryIteratorLines(tool("ntfsls -a -s -x")));
    all.erase("..");
    EXPECT_EQ(names(root), all);
}

TEST_F(NtfsDirectories, NamesAddedOnACopyGetTheirAliases)
{
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        FilesystemStatus status;
        auto readme =
            std::static_pointer_cast<NTFSDirectoryNode>(volume.getRootDirectory()->find(status, u"README.TXT"));
        ASSERT_TRUE(readme);
        const std::uint64_t record = readme->getRecordNumber();
        const std::uint64_t parent =
            std::static_pointer_cast<NTFSDirectoryNode>(volume.getRootDirectory())->getFileReference();
        readme.reset();
        const auto add = [&](const std::u16string& name, bool posix) {
            status.set(FilesystemStatus::fsOk);
            return volume.addFileNameToDirectoryAndCollection(status, parent, name, record, 0x20, 8, 5, posix, {}, u"");
        };
        struct Case {
            std::u16string name;
            bool posix;
            std::int32_t status;
        };
        for (const Case& c :
             {Case{u"Program Files Two", false, FilesystemStatus::fsOk},
              Case{u"NOTES.TXT", false, FilesystemStatus::fsOk}, Case{u"posix name", true, FilesystemStatus::fsOk},
              Case{u"README.TXT", false, FilesystemStatus::fsAlreadyExists},
              Case{u"bad*name", false, FilesystemStatus::fsInvalidPath}}) {
            SCOPED_TRACE(ntfsDirectoryIteratorUtf8(c.name));
            EXPECT_EQ(add(c.name, c.posix) != nullptr, c.status == FilesystemStatus::fsOk);
            EXPECT_EQ(status.code(), c.status);
        }
        NTFSFileHandle file = volume.getStreamServer()->getCollection(record);
        // README.TXT and link.txt, the long name and its alias, NOTES.TXT, the POSIX name.
        EXPECT_EQ(file->getFileNameCount(), 6u);
        EXPECT_EQ(file->getFileName(5, 2), u"PROGRA~2");
        EXPECT_EQ(file->getFileName(5, 3), u"NOTES.TXT");
        EXPECT_EQ(file->getFileName(5, 1), u"Program Files Two");
        file = NTFSFileHandle();

        // A renamed long name drops its alias and gets the next free one.
        NTFSDirectoryIterator iterator(&volume, u"Program Files");
        ASSERT_TRUE(iterator.detect(status, 5));
        iterator.renameAt(status, u"Program Files Moved");
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        EXPECT_FALSE(iterator.atEnd());
        volume.flush();
    }
    const std::set<std::string> listed = ntfsDirectoryIteratorLines(tool("ntfsls"));
    for (const char* name :
         {"Program Files Two", "NOTES.TXT", "posix name", "README.TXT", "link.txt", "Program Files Moved"})
        EXPECT_TRUE(listed.count(name)) << name;
    EXPECT_FALSE(listed.count("bad*name"));
    EXPECT_FALSE(listed.count("Program Files"));
    const std::set<std::string> dos = ntfsDirectoryIteratorLines(tool("ntfsls -x"));
    EXPECT_TRUE(dos.count("PROGRA~2"));
    EXPECT_TRUE(dos.count("PROGRA~3"));
    EXPECT_FALSE(dos.count("PROGRA~1"));
    EXPECT_NE(tool("ntfsinfo -F /README.TXT").find("Number of Hard Links:\t 6"), std::string::npos);
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0) << tool("ntfsfix -n");
    EXPECT_TRUE(fuseNames().count("Program Files Two"));
}

TEST_F(NtfsDirectories, DeletingNamesFilesAndStaleEntries)
{
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        FilesystemStatus status;
        auto victim =
            std::static_pointer_cast<NTFSDirectoryNode>(volume.getRootDirectory()->find(status, u"victim.txt"));
        ASSERT_TRUE(victim);
        // A key of a file that once held the record: its sequence number is older.
        NTFSDirectoryEntry stale(std::u16string(u"stale.txt"));
        stale.setFileReference(victim->getFileReference() - (std::uint64_t{1} << 48));
        stale.setParentReference(victim->getEntry()->getParentReference());
        victim.reset();
        {
            NTFSIndexHandle index = volume.getDirectoryIndex(5);
            NTFSIndexCursorHandle cursor = index->getCursor(index);
            ASSERT_TRUE(cursor->createIndexEntry(stale.getIndexEntry()));
        }
        struct Case {
            std::u16string name;
            std::int32_t status;
        };
        for (const Case& c :
             {Case{u"stale.txt", FilesystemStatus::fsOk}, Case{u"Program Files", FilesystemStatus::fsOk},
              Case{u"link.txt", FilesystemStatus::fsOk}, Case{u"sub", FilesystemStatus::fsDirectoryNotEmpty}}) {
            SCOPED_TRACE(ntfsDirectoryIteratorUtf8(c.name));
            NTFSDirectoryIterator iterator(&volume, c.name);
            ASSERT_TRUE(iterator.detect(status, 5));
            status.set(FilesystemStatus::fsUnspecified);
            iterator.deleteAt(status);
            EXPECT_EQ(status.code(), c.status);
        }
        volume.flush();
    }
    EXPECT_EQ(ntfsDirectoryIteratorLines(tool("ntfsls")), (std::set<std::string>{"README.TXT", "sub", "victim.txt"}));
    EXPECT_FALSE(ntfsDirectoryIteratorLines(tool("ntfsls -x")).count("PROGRA~1"));
    EXPECT_EQ(output("ntfscat '" + image_ + "' /victim.txt"), "victim");
    EXPECT_NE(tool("ntfsinfo -F /README.TXT").find("Number of Hard Links:\t 1"), std::string::npos);
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0) << tool("ntfsfix -n");
}

TEST_F(NtfsDirectories, FlagsTimesAndNewFilesWritten)
{
    const std::uint64_t time = 133000000000000000ull;
    std::uint64_t created = 0;
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        FilesystemStatus status;
        const DirectoryEntryRef readme = volume.getRootDirectory()->find(status, u"README.TXT");
        ASSERT_TRUE(readme);
        readme->setHidden(status, true);
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        readme->setModifiedDateTime(status, Tovra::Utilities::DateTime(time));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        EXPECT_TRUE(readme->isHidden());

        // A new file's base record with a 72-byte $STANDARD_INFORMATION on 3.1.
        {
            NTFSAttributeRangeCollection file(volume.getStreamServer(), ~std::uint64_t{0});
            ASSERT_TRUE(file.createAsFile(0, true));
            created = file.getBaseMftRecordNumber();
            EXPECT_EQ(file.getStandardInformation()->getValueLength(), NTFSStandardInformation::kLongLength);
            EXPECT_GT(file.getStandardInformation()->getCreationTime(), 0u);
            ASSERT_TRUE(file.flush());
        }
        const std::uint64_t root =
            std::static_pointer_cast<NTFSDirectoryNode>(volume.getRootDirectory())->getFileReference();
        EXPECT_TRUE(volume.addFileNameToDirectoryAndCollection(status, root, u"new file.txt", created, 0x20, 0, 0,
                                                               false, {}, u""));
        // A given alias is taken when it is a valid 8.3 name, else one is made.
        for (const auto& [name, alias] : {std::pair<std::u16string, std::u16string>{u"given alias.txt", u"GIVEN.TXT"},
                                          {u"bad alias.txt", u"A B.TXT"}}) {
            NTFSAttributeRangeCollection file(volume.getStreamServer(), ~std::uint64_t{0});
            ASSERT_TRUE(file.createAsFile(0, true));
            ASSERT_TRUE(file.flush());
            EXPECT_TRUE(volume.addFileNameToDirectoryAndCollection(status, root, name, file.getBaseMftRecordNumber(),
                                                                   0x20, 0, 0, false, {}, alias));
        }
        volume.flush();
    }
    const auto aliases = ntfsDirectoryIteratorLines(tool("ntfsls -x"));
    EXPECT_TRUE(aliases.count("GIVEN.TXT"));
    EXPECT_TRUE(aliases.count("BADALI~1.TXT"));
    EXPECT_FALSE(aliases.count("A B.TXT"));
    const std::string dump = tool("ntfsinfo -F /README.TXT");
    EXPECT_NE(infoField(dump, "$STANDARD_INFORMATION", "File attributes").find("HIDDEN"), std::string::npos) << dump;
    EXPECT_NE(infoField(dump, "$FILE_NAME", "File attributes").find("HIDDEN"), std::string::npos) << dump;
    EXPECT_EQ(infoField(dump, "$STANDARD_INFORMATION", "File Altered Time"), toolTime(time));
    EXPECT_EQ(infoField(dump, "$FILE_NAME", "File Altered Time"), toolTime(time));
    EXPECT_EQ(infoField(dump, "$FILE_NAME", "MFT Changed Time"), toolTime(time));
    const std::string fresh = tool("ntfsinfo -i " + std::to_string(created));
    EXPECT_EQ(infoField(fresh, "$STANDARD_INFORMATION", "Data size"), "72 (0x48)") << fresh;
    EXPECT_TRUE(ntfsDirectoryIteratorLines(tool("ntfsls")).count("new file.txt"));
    EXPECT_TRUE(ntfsDirectoryIteratorLines(tool("ntfsls -x")).count("NEWFIL~1.TXT"));
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0) << tool("ntfsfix -n");
}

// ntfs-3g gives a file a short $STANDARD_INFORMATION and its descriptor
// in $SECURITY_DESCRIPTOR; a file with a long one gets an id in $Secure,
// shared by the files of the same descriptor.
TEST_F(NtfsDirectories, SecurityDescriptorsReadAndStored)
{
    if (run("command -v getfattr") != 0)
        GTEST_SKIP() << "getfattr is not installed";
    const auto acl = [this](const std::string& name) {
        const std::string out = folder_ / "acl";
        EXPECT_EQ(inFuseMount(image_, mount_,
                              "getfattr --only-values -n system.ntfs_acl '" + name + "' > '" + out + "'", ",ro"),
                  0);
        std::ifstream in(out, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<std::uint8_t> original = acl("README.TXT");
    ASSERT_GE(original.size(), 20u);
    std::vector<std::uint8_t> changed = original;
    changed[3] |= 0x10; // DACL protected
    const auto length = static_cast<std::uint32_t>(changed.size());
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        FilesystemStatus status;
        const DirectoryEntryRef root = volume.getRootDirectory();
        const std::uint64_t rootReference = std::static_pointer_cast<NTFSDirectoryNode>(root)->getFileReference();
        const DirectoryEntryRef node = root->find(status, u"README.TXT");
        ASSERT_TRUE(node);
        NTFSFileHandle readme = volume.getStreamServer()->getCollection(
            std::static_pointer_cast<NTFSDirectoryNode>(node)->getFileReference() & 0xFFFFFFFFFFFFull);
        ASSERT_TRUE(readme);
        std::vector<std::uint8_t> descriptor;
        ASSERT_TRUE(readme->getSecurityDescriptor(descriptor));
        EXPECT_EQ(descriptor, original);
        ASSERT_TRUE(readme->setSecurityDescriptor(changed.data(), length));
        EXPECT_EQ(readme->getStandardInformation()->getSecurityId(), 0u);
        ASSERT_TRUE(readme->getSecurityDescriptor(descriptor));
        EXPECT_EQ(descriptor, changed);
        ASSERT_TRUE(readme->flush());

        // $Secure's own descriptor, stored there by mkntfs.
        NTFSFileHandle secure = volume.getStreamServer()->getCollection(9);
        EXPECT_NE(secure->getStandardInformation()->getSecurityId(), 0u);
        EXPECT_TRUE(secure->getSecurityDescriptor(descriptor));
        EXPECT_FALSE(descriptor.empty());

        std::uint32_t id = 0;
        for (const std::u16string name : {u"secure one.txt", u"secure two.txt"}) {
            NTFSAttributeRangeCollection file(volume.getStreamServer(), ~std::uint64_t{0});
            ASSERT_TRUE(file.createAsFile(0, true));
            EXPECT_FALSE(file.getSecurityDescriptor(descriptor)); // id 0, no attribute
            ASSERT_TRUE(file.setSecurityDescriptor(changed.data(), length));
            if (id == 0)
                id = file.getStandardInformation()->getSecurityId();
            EXPECT_GE(id, 0x100u);
            EXPECT_EQ(file.getStandardInformation()->getSecurityId(), id);
            ASSERT_TRUE(file.getSecurityDescriptor(descriptor));
            EXPECT_EQ(descriptor, changed);
            ASSERT_TRUE(file.flush());
            EXPECT_TRUE(volume.addFileNameToDirectoryAndCollection(
                status, rootReference, name, file.getBaseMftRecordNumber(), 0x20, 0, 0, false, {}, u""));
        }
        volume.flush();
    }
    EXPECT_EQ(acl("README.TXT"), changed);
    EXPECT_EQ(acl("secure one.txt"), changed);
    EXPECT_EQ(acl("secure two.txt"), changed);
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0) << tool("ntfsfix -n");
}

} // namespace
