// A mounted NTFS volume's directory operations: files, directories, hard
// links and streams created, renamed and deleted, each new child with the
// descriptor it inherits, as the ntfs-3g tools and a FUSE mount see them.
#include "NtfsMountVolume.h"

#include "Filesystem/Ntfs/NTFSObjectIdDatabase.h"
#include "Filesystem/Ntfs/NTFSReparsePointDatabase.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSAccessControlEntry.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Filesystem/Ntfs/NTFSSid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

std::string ntfsDirectoryOperationsUtf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::shared_ptr<NTFSDirectoryNode> ntfsDirectoryOperationsNode(const DirectoryEntryRef& entry)
{
    return std::static_pointer_cast<NTFSDirectoryNode>(entry);
}

class NtfsDirectoryOperations : public MountedVolumeTest {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfsls") != 0 || run("command -v ntfssecaudit") != 0 ||
            run("command -v ntfsresize") != 0)
            GTEST_SKIP() << "ntfs-3g tools (mkntfs, ntfsls, ntfssecaudit, ntfsresize) are not installed";
        if (run("command -v ntfs-3g") != 0 || run("command -v fusermount") != 0 || run("command -v setfattr") != 0)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here (ntfs-3g, fusermount and setfattr are needed)";
        ASSERT_TRUE(makeNtfs(image_, 8));
        std::filesystem::create_directory(mount_);
        if (inFuseMount(image_, mount_,
                        "mkdir sub && echo hi > sub/x.txt && mkdir packed && "
                        "setfattr -n system.ntfs_attrib_be -v 0x00000810 packed && "
                        "printf 12345 > README.TXT && ln README.TXT link.txt && printf victim > victim.txt && "
                        "setfattr -n user.side -v side victim.txt && for f in o1 o2 r1 r2; do echo $f > $f; done && "
                        "setfattr -n system.ntfs_object_id -v 0x00112233445566778899aabbccddeeff o1 && "
                        "setfattr -n system.ntfs_object_id -v 0x0102030405060708090a0b0c0d0e0f10 o2 && "
                        "setfattr -n system.ntfs_reparse_data -v 0x9900008004000000aabbccdd r1 && "
                        "setfattr -n system.ntfs_reparse_data -v 0x9900008004000000eeff0011 r2") != 0)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here";
    }
    std::vector<std::uint8_t> auditedDescriptor(const std::string& path)
    {
        return NtfsTest::auditedDescriptor(image_, path);
    }
};

TEST_F(NtfsDirectoryOperations, CreatedChildrenGetNamesAliasesAndInheritedSecurity)
{
    std::uint64_t usedRecords = 0;
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        const DirectoryEntryRef root = volume.getRootDirectory();
        FilesystemStatus status;

        auto readme = ntfsDirectoryOperationsNode(root->createFile(status, u"NOTES.TXT", 1));
        ASSERT_TRUE(readme) << status.code();
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        EXPECT_EQ(readme->getEntry()->getNameSpace(), 3);
        EXPECT_EQ(readme->getEntry()->getFileAttributes(), 0x80u);
        auto first = ntfsDirectoryOperationsNode(root->createFile(status, u"Long File Name.txt", 1));
        auto second = ntfsDirectoryOperationsNode(root->createFile(status, u"Long File Name 2.txt", 1));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->getEntry()->getNameSpace(), 1);
        EXPECT_EQ(first->getAlternateName(), u"LONGFI~1.TXT");
        EXPECT_EQ(second->getAlternateName(), u"LONGFI~2.TXT");

        // Data and a named stream through the new file's streams.
        StreamRef data = readme->getStream(status, StreamId(), streamReadWrite, 0);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->writeAt(status, 0, "notes", 5), 5);
        data.reset();
        StreamRef side = readme->createStream(status, StreamId(1, u"side"), streamReadWrite, 0);
        ASSERT_TRUE(side);
        EXPECT_EQ(side->writeAt(status, 0, "aside", 5), 5);
        side.reset();
        ASSERT_TRUE(readme->createStream(status, StreamId(1, u"gone"), streamReadWrite, 0));
        readme->deleteStream(status, StreamId(1, u"gone"));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);

        auto folder = ntfsDirectoryOperationsNode(root->createDirectory(status, u"New Folder", 1));
        ASSERT_TRUE(folder);
        EXPECT_TRUE(folder->isDirectory());
        EXPECT_EQ(folder->getEntry()->getFileAttributes(), 0x10000000u);
        ASSERT_TRUE(folder->createFile(status, u"inner.txt", 0));
        EXPECT_TRUE(folder->find(status, u"INNER.TXT"));

        // A hard link: POSIX, no alias, the target's flags; two links.
        auto link = ntfsDirectoryOperationsNode(root->createHardLink(status, u"notes link", *readme));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->getEntry()->getNameSpace(), 0);
        EXPECT_EQ(link->getNumberOfHardLinks(), 2u);
        ASSERT_TRUE(folder->createHardLink(status, u"link in folder", *readme));
        EXPECT_EQ(readme->getNumberOfHardLinks(), 3u);
        EXPECT_FALSE(root->createHardLink(status, u"folder link", *folder));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);

        // Refused names leave no record behind.
        usedRecords = volume.getStreamServer()->getUsedMFTRecords();
        struct Refused {
            std::u16string name;
            std::uint32_t format;
            std::int32_t status;
        };
        for (const Refused& c : {Refused{u"NOTES.TXT", 1, FilesystemStatus::fsAlreadyExists},
                                 Refused{u"bad:name", 1, FilesystemStatus::fsInvalidPath},
                                 Refused{u"secret.txt", 4, FilesystemStatus::fsNotSupported}}) {
            SCOPED_TRACE(ntfsDirectoryOperationsUtf8(c.name));
            EXPECT_FALSE(root->createFile(status, c.name, c.format));
            EXPECT_EQ(status.code(), c.status);
            EXPECT_FALSE(root->createDirectory(status, c.name, c.format));
            EXPECT_EQ(status.code(), c.status);
        }
        EXPECT_EQ(volume.getStreamServer()->getUsedMFTRecords(), usedRecords);
        volume.flush();
    }
    const std::string listing = tool("ntfsls");
    for (const char* name : {"NOTES.TXT", "Long File Name.txt", "Long File Name 2.txt", "New Folder", "notes link"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    EXPECT_EQ(listing.find("secret"), std::string::npos);
    const std::string dos = tool("ntfsls -x");
    EXPECT_NE(dos.find("LONGFI~2.TXT"), std::string::npos) << dos;
    EXPECT_EQ(output("ntfscat '" + image_ + "' /NOTES.TXT"), "notes");
    EXPECT_EQ(output("ntfscat -a 0x80 -n side '" + image_ + "' /NOTES.TXT"), "aside");
    EXPECT_EQ(output("ntfsls '" + image_ + "' -p '/New Folder'"), ".\ninner.txt\nlink in folder\n");
    expectToolsAccept();

    // Each child holds the root's inheritable entries, marked inherited, in $Secure.
    const std::vector<std::uint8_t> parent = auditedDescriptor("/");
    for (const auto& [path, directory] : {std::pair<std::string, bool>{"/NOTES.TXT", false}, {"/New Folder", true}}) {
        SCOPED_TRACE(path);
        const std::string audit = output("ntfssecaudit -v '" + image_ + "' '" + path + "' 2>&1");
        EXPECT_NE(audit.find("Security key : 0x1"), std::string::npos) << audit;
        std::vector<std::uint8_t> bytes = auditedDescriptor(path);
        EXPECT_EQ(bytes, NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), directory));
        NTFSSecurityDescriptor child(bytes.data(), bytes.size());
        ASSERT_TRUE(child.parse());
        ASSERT_GT(child.getDaclEntryCount(), 0u);
        for (std::size_t i = 0; i < child.getDaclEntryCount(); ++i)
            EXPECT_NE(child.getDaclEntry(i)->getFlags() & 0x10, 0) << i;
    }
    EXPECT_EQ(tool("ntfsinfo -F /NOTES.TXT").find("'gone'"), std::string::npos);
    // The directory flag in $STANDARD_INFORMATION and in the $FILE_NAME.
    const std::string folder = tool("ntfsinfo -F '/New Folder'");
    const std::size_t first = folder.find("(0x10000000)");
    ASSERT_NE(first, std::string::npos) << folder;
    EXPECT_NE(folder.find("(0x10000000)", first + 1), std::string::npos) << folder;
    // Named streams show as user.* attributes of the mount.
    EXPECT_EQ(
        inFuseMount(image_, mount_,
                    "test \"$(cat 'notes link')\" = notes && test \"$(cat 'New Folder/link in folder')\" = notes && "
                    "test \"$(getfattr --only-values -n user.side NOTES.TXT)\" = aside && "
                    "! getfattr -n user.gone NOTES.TXT 2>/dev/null",
                    ",ro"),
        0);
}

TEST_F(NtfsDirectoryOperations, CompressedDirectoryFormats)
{
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        FilesystemStatus status;
        const DirectoryEntryRef packed = mounted->getRootDirectory()->find(status, u"packed");
        ASSERT_TRUE(packed);
        EXPECT_TRUE(ntfsDirectoryOperationsNode(packed)->isCompressedStream());
        struct Case {
            std::u16string name;
            std::uint32_t format;
            std::uint32_t flags;
            bool compressed;
            bool sparse;
        };
        // 0x800 only where the data made is compressed.
        for (const Case& c : {Case{u"parent.txt", 0, 0x800, true, false}, Case{u"plain.txt", 1, 0x80, false, false},
                              Case{u"packed.txt", 2, 0x800, true, false}, Case{u"sparse.txt", 3, 0x80, false, true}}) {
            SCOPED_TRACE(ntfsDirectoryOperationsUtf8(c.name));
            auto file = ntfsDirectoryOperationsNode(packed->createFile(status, c.name, c.format));
            ASSERT_TRUE(file);
            EXPECT_EQ(file->getEntry()->getFileAttributes(), c.flags);
            EXPECT_EQ(file->isCompressedStream(), c.compressed);
            EXPECT_EQ(file->isSparseStream(), c.sparse);
        }
        auto inner = ntfsDirectoryOperationsNode(packed->createDirectory(status, u"inner", 0));
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->getEntry()->getFileAttributes(), 0x10000800u);
        EXPECT_TRUE(inner->isCompressedStream());
        mounted->flush();
    }
    const std::string dump = tool("ntfsinfo -F /packed/plain.txt");
    EXPECT_NE(dump.find("(0x00000080)"), std::string::npos) << dump;
    EXPECT_NE(tool("ntfsinfo -F /packed/parent.txt").find("COMPRESSED"), std::string::npos);
    expectToolsAccept();
}

TEST_F(NtfsDirectoryOperations, RenamesAndDeletesOnANtfs3gVolume)
{
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        const DirectoryEntryRef root = mounted->getRootDirectory();
        FilesystemStatus status;
        struct Case {
            std::u16string oldName;
            std::u16string newName;
            std::int32_t status;
        };
        ASSERT_TRUE(root->createFile(status, u"NOTES.TXT", 1));
        for (const Case& c : {Case{u"NOTES.TXT", u"Notes Renamed.txt", FilesystemStatus::fsOk},
                              Case{u"README.TXT", u"Read Me Renamed.txt", FilesystemStatus::fsOk},
                              Case{u"link.txt", u"link moved", FilesystemStatus::fsOk},
                              Case{u"missing", u"other", FilesystemStatus::fsDoesNotExist},
                              Case{u"sub", u"victim.txt", FilesystemStatus::fsAlreadyExists}}) {
            SCOPED_TRACE(ntfsDirectoryOperationsUtf8(c.oldName));
            status.set(FilesystemStatus::fsUnspecified);
            root->renameChild(status, c.oldName, c.newName);
            EXPECT_EQ(status.code(), c.status);
        }
        // A Win32 and DOS name becomes a long name with a new alias; ntfs-3g's POSIX names stay POSIX.
        EXPECT_EQ(ntfsDirectoryOperationsNode(root->find(status, u"Notes Renamed.txt"))->getAlternateName(),
                  u"NOTESR~1.TXT");
        EXPECT_EQ(ntfsDirectoryOperationsNode(root->find(status, u"Read Me Renamed.txt"))->getEntry()->getNameSpace(),
                  0);
        EXPECT_EQ(ntfsDirectoryOperationsNode(root->find(status, u"link moved"))->getEntry()->getNameSpace(), 0);
        for (const Case& c :
             {Case{u"link moved", u"", FilesystemStatus::fsOk}, Case{u"victim.txt", u"", FilesystemStatus::fsOk},
              Case{u"sub", u"", FilesystemStatus::fsDirectoryNotEmpty},
              Case{u"missing", u"", FilesystemStatus::fsDoesNotExist}}) {
            SCOPED_TRACE(ntfsDirectoryOperationsUtf8(c.oldName));
            status.set(FilesystemStatus::fsUnspecified);
            root->deleteChild(status, c.oldName);
            EXPECT_EQ(status.code(), c.status);
        }
        EXPECT_EQ(root->find(status, u"Read Me Renamed.txt")->getNumberOfHardLinks(), 1u);

        // Object ids and reparse points follow their files: renamed, they
        // stay listed; deleted, they leave $ObjId and $Reparse.
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        for (const auto& [from, to] :
             {std::pair<std::u16string, std::u16string>{u"o1", u"object renamed"}, {u"r1", u"reparse renamed"}}) {
            root->renameChild(status, from, to);
            EXPECT_EQ(status.code(), FilesystemStatus::fsOk) << ntfsDirectoryOperationsUtf8(from);
        }
        for (const std::u16string name : {u"o2", u"r2"}) {
            root->deleteChild(status, name);
            EXPECT_EQ(status.code(), FilesystemStatus::fsOk) << ntfsDirectoryOperationsUtf8(name);
        }
        NTFSGuid kept{};
        NTFSGuid gone{};
        for (std::uint8_t i = 0; i < 16; ++i) {
            kept[i] = static_cast<std::uint8_t>(0x11 * i);
            gone[i] = static_cast<std::uint8_t>(i + 1);
        }
        const auto renamed = ntfsDirectoryOperationsNode(root->find(status, u"object renamed"));
        ASSERT_TRUE(renamed);
        NTFSObjectIdDatabase* ids = volume.getObjectIdDatabase();
        ASSERT_TRUE(ids);
        EXPECT_EQ(ids->getFileReferenceForGuid(kept) & 0xFFFFFFFFFFFFull, renamed->getRecordNumber());
        EXPECT_EQ(ids->getFileReferenceForGuid(gone), ~std::uint64_t{0});
        NTFSReparsePointDatabase* reparse = volume.getReparsePointDatabase();
        ASSERT_TRUE(reparse);
        NTFSIndexHandle index = reparse->getIndex();
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        std::size_t listed = 0;
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
            ++listed;
        EXPECT_EQ(listed, 1u);
        cursor = NTFSIndexCursorHandle();
        index = NTFSIndexHandle();
        // A file whose reparse point goes is no longer flagged as one.
        const DirectoryEntryRef reparsed = root->find(status, u"reparse renamed");
        ASSERT_TRUE(reparsed);
        reparsed->deleteStream(status, StreamId(268));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        EXPECT_EQ(ntfsDirectoryOperationsNode(root->find(status, u"reparse renamed"))->getEntry()->getFileAttributes() &
                      0x400,
                  0u);
        // A file refuses every child operation.
        const DirectoryEntryRef file = root->find(status, u"Read Me Renamed.txt");
        status.set(FilesystemStatus::fsOk);
        file->deleteChild(status, u"x");
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotADirectory);
        file->renameChild(status, u"x", u"y");
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotADirectory);
        status.set(FilesystemStatus::fsOk);
        EXPECT_FALSE(file->createFile(status, u"x", 1));
        EXPECT_FALSE(file->createDirectory(status, u"x", 1));
        EXPECT_FALSE(file->createHardLink(status, u"x", *file));
        EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
        mounted->flush();
    }
    const std::string listing = tool("ntfsls");
    EXPECT_EQ(listing, "Notes Renamed.txt\nobject renamed\npacked\nRead Me Renamed.txt\nreparse renamed\nsub\n");
    EXPECT_NE(tool("ntfsls -x").find("NOTESR~1.TXT"), std::string::npos);
    EXPECT_EQ(tool("ntfsls -x").find("NOTES.TXT"), std::string::npos);
    EXPECT_EQ(output("ntfscat '" + image_ + "' '/Read Me Renamed.txt'"), "12345");
    const std::string reparsed = tool("ntfsinfo -F '/reparse renamed'");
    EXPECT_EQ(reparsed.find("$REPARSE_POINT"), std::string::npos) << reparsed;
    EXPECT_EQ(reparsed.find("REPARSE"), std::string::npos) << reparsed;
    expectToolsAccept();
    EXPECT_EQ(inFuseMount(image_, mount_,
                          "test \"$(cat 'Read Me Renamed.txt')\" = 12345 && test ! -e victim.txt && test ! -e r2 && "
                          "getfattr -e hex -n system.ntfs_object_id 'object renamed' | grep -q 00112233 && "
                          "test \"$(cat 'reparse renamed')\" = r1",
                          ",ro"),
              0);
}

TEST_F(NtfsDirectoryOperations, FilesCreatedOverClustersThatHoldTheirData)
{
    std::string text(6000, 'q');
    text.replace(4096, 3, "two");
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        const DirectoryEntryRef root = volume.getRootDirectory();
        FilesystemStatus status;
        // Two separate runs of a cluster each that the caller owns, the data already on them.
        const std::uint32_t cluster = volume.getBytesPerCluster();
        ASSERT_EQ(cluster, 4096u);
        const auto place = [&](std::int64_t hint) {
            std::uint64_t count = 1;
            std::int64_t lcn = -1;
            EXPECT_TRUE(volume.getClusterServer()->allocate(count, lcn, &hint));
            EXPECT_EQ(count, 1u);
            return std::pair<std::int64_t, std::int64_t>{lcn, 1};
        };
        const ClusterExtentList extents{place(1000), place(1500)};
        for (std::size_t i = 0; i < extents.size(); ++i) {
            std::vector<char> bytes(cluster, 0);
            const std::string part = text.substr(i * cluster, cluster);
            std::copy(part.begin(), part.end(), bytes.begin());
            ASSERT_TRUE(volume.writeClusters(static_cast<std::uint64_t>(extents[i].first), bytes.data(), 1, false));
        }
        auto hidden = ntfsDirectoryOperationsNode(
            root->createFileInPlace(status, u"in place.bin", extents, static_cast<std::int64_t>(text.size())));
        ASSERT_TRUE(hidden) << status.code();
        EXPECT_TRUE(hidden->isHidden());
        EXPECT_EQ(hidden->getSize(), static_cast<std::int64_t>(text.size()));

        // A copy of another entry: its flags, times and 8.3 alias, on the same clusters' data.
        const DirectoryEntryRef source = root->find(status, u"victim.txt");
        ASSERT_TRUE(source);
        source->setHidden(status, true);
        const std::pair<std::int64_t, std::int64_t> run = place(2000);
        std::vector<char> bytes(cluster, 0);
        std::copy_n("victim", 6, bytes.begin());
        ASSERT_TRUE(volume.writeClusters(static_cast<std::uint64_t>(run.first), bytes.data(), 1, false));
        DirectoryEntryRef sub = root->find(status, u"sub");
        ASSERT_TRUE(sub);
        auto copy = ntfsDirectoryOperationsNode(sub->createFileInPlace(status, *source, ClusterExtentList{run}));
        ASSERT_TRUE(copy) << status.code();
        EXPECT_EQ(copy->getName(), u"victim.txt");
        EXPECT_TRUE(copy->isHidden());
        EXPECT_EQ(copy->getModifiedDateTime(), source->getModifiedDateTime());
        // The name is taken: the new record goes again and the clusters stay the caller's.
        EXPECT_FALSE(sub->createFileInPlace(status, *source, ClusterExtentList{run}));
        EXPECT_EQ(status.code(), FilesystemStatus::fsAlreadyExists);
        EXPECT_TRUE(volume.getClusterServer()->areClustersAllocatedAt(run.first, 1));
        mounted->flush();
    }
    EXPECT_EQ(output("ntfscat '" + image_ + "' '/in place.bin'"), text);
    EXPECT_EQ(output("ntfscat '" + image_ + "' /sub/victim.txt"), "victim");
    const std::string dump = tool("ntfsinfo -F '/in place.bin'");
    EXPECT_NE(dump.find("HIDDEN"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Data size:\t\t 6000"), std::string::npos) << dump;
    expectToolsAccept();
}

TEST_F(NtfsDirectoryOperations, ReadOnlyVolumeChangesNothing)
{
    FileBasedFilesystemRef mounted = mount(mountReadOnly);
    ASSERT_TRUE(mounted);
    const DirectoryEntryRef root = mounted->getRootDirectory();
    FilesystemStatus status;
    const DirectoryEntryRef readme = root->find(status, u"README.TXT");
    ASSERT_TRUE(readme);
    const std::vector<std::function<bool()>> operations = {
        [&] { return root->createFile(status, u"new.txt", 1) != nullptr; },
        [&] { return root->createDirectory(status, u"new", 1) != nullptr; },
        [&] { return root->createHardLink(status, u"new link", *readme) != nullptr; },
        [&] {
            return root->createFileInPlace(status, u"new.bin", ClusterExtentList{{100, 1}}, 10) != nullptr;
        },
        [&] {
            return root->createFileInPlace(status, *readme, ClusterExtentList{{100, 1}}) != nullptr;
        },
        [&] {
            root->renameChild(status, u"README.TXT", u"other.txt");
            return false;
        },
        [&] {
            root->deleteChild(status, u"README.TXT");
            return false;
        },
        [&] {
            const auto sid = NTFSSid::fromString("S-1-5-32-544");
            const std::vector<std::uint8_t> bytes(sid->getBytes(), sid->getBytes() + sid->getLength());
            return mounted->updateSid(bytes, bytes, 0);
        },
        [&] {
            std::vector<std::uint8_t> descriptor(20, 0);
            return readme->setSecurityDescriptor(descriptor);
        },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        status.set(FilesystemStatus::fsOk);
        EXPECT_FALSE(operations[i]());
        // Only the child operations report a status.
        if (i + 2 < operations.size()) {
            EXPECT_EQ(status.code(), FilesystemStatus::fsFilesystemNotWriteable);
        }
    }
    EXPECT_TRUE(root->find(status, u"README.TXT"));
    std::vector<std::uint8_t> descriptor;
    EXPECT_TRUE(readme->getSecurityDescriptor(descriptor));
    // ntfs-3g keeps its files' descriptors in $SECURITY_DESCRIPTOR.
    const std::string stored = output("ntfscat -a 0x50 '" + image_ + "' /README.TXT");
    EXPECT_EQ(descriptor, std::vector<std::uint8_t>(stored.begin(), stored.end()));
}

} // namespace
