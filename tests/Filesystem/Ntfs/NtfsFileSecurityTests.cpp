// A mounted NTFS volume's file security: descriptors read and stored
// through $Secure or a file's own $SECURITY_DESCRIPTOR, canned defaults
// given to files, and one SID replaced by another everywhere.
#include "NtfsMountVolume.h"

#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSVolumeFile.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Filesystem/Ntfs/NTFSSid.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

std::vector<std::uint8_t> ntfsFileSecurityBytesOf(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> ntfsFileSecuritySidBytes(const std::string& text)
{
    const auto sid = NTFSSid::fromString(text);
    return std::vector<std::uint8_t>(sid->getBytes(), sid->getBytes() + sid->getLength());
}

class NtfsFileSecurity : public MountedVolumeTest {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfssecaudit") != 0 || run("command -v ntfscat") != 0 ||
            run("command -v ntfscp") != 0 || run("command -v ntfsresize") != 0)
            GTEST_SKIP() << "ntfs-3g tools (mkntfs, ntfscp, ntfscat, ntfssecaudit, ntfsresize) are not installed";
        ASSERT_TRUE(makeNtfs(image_, 6));
        const std::string data = folder_ / "data";
        std::ofstream(data) << "data";
        // libntfs gives its files a $SECURITY_DESCRIPTOR of their own.
        ASSERT_EQ(run("ntfscp -q '" + image_ + "' '" + data + "' /made.txt"), 0);
    }
    std::string audit(const std::string& path)
    {
        return output("ntfssecaudit -v '" + image_ + "' '" + path + "' 2>&1");
    }
};

TEST_F(NtfsFileSecurity, DescriptorsByIdOrInTheFile)
{
    const std::vector<std::uint8_t> canned = getCannedSecurityDescriptor(NTFSCannedDescriptor::readOnlySystemFile);
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        const DirectoryEntryRef root = volume.getRootDirectory();
        FilesystemStatus status;

        // ntfs-3g's file keeps its own; a new file of 3.1 gets a security id.
        const DirectoryEntryRef made = root->find(status, u"made.txt");
        ASSERT_TRUE(made);
        std::vector<std::uint8_t> descriptor;
        ASSERT_TRUE(made->getSecurityDescriptor(descriptor));
        EXPECT_EQ(descriptor, ntfsFileSecurityBytesOf(output("ntfscat -a 0x50 '" + image_ + "' /made.txt")));
        EXPECT_TRUE(made->setSecurityDescriptor(canned));
        const DirectoryEntryRef fresh = root->createFile(status, u"fresh.txt", 1);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->setSecurityDescriptor(canned));
        ASSERT_TRUE(fresh->getSecurityDescriptor(descriptor));
        EXPECT_EQ(descriptor, canned);

        // Defaults: a file with an id keeps it; one without takes a stored id
        // or a canned kind; an unknown number gives nothing.
        const std::uint64_t record = std::static_pointer_cast<NTFSDirectoryNode>(fresh)->getRecordNumber();
        NTFSFileHandle file = volume.getStreamServer()->getCollection(record);
        const auto information = file->getStandardInformation();
        const std::uint32_t own = information->getSecurityId();
        EXPECT_GE(own, 0x100u);
        std::uint32_t id = 0x101;
        EXPECT_TRUE(volume.setDefaultSecurity(record, id));
        EXPECT_EQ(id, own);
        struct Case {
            std::uint32_t given;
            bool set;
            std::uint32_t used;
        };
        for (const Case& c : {Case{0x100, true, 0x100}, Case{0x1234, false, 0x1234}}) {
            information->setSecurityId(0);
            id = c.given;
            EXPECT_EQ(volume.setDefaultSecurity(record, id), c.set) << c.given;
            EXPECT_EQ(id, c.used);
        }
        information->setSecurityId(own);
        // The root keeps the $SECURITY_DESCRIPTOR mkntfs gave it.
        id = 0xFFFF;
        EXPECT_TRUE(volume.setDefaultSecurity(5, id));
        mounted->flush();
    }
    EXPECT_EQ(ntfsFileSecurityBytesOf(output("ntfscat -a 0x50 '" + image_ + "' /made.txt")), canned);
    EXPECT_NE(audit("/fresh.txt").find("Security key : 0x1"), std::string::npos) << audit("/fresh.txt");
    expectToolsAccept();
}

// A volume before NTFS 3.0 has no security database: each new file and
// directory carries the built-in default of its record number in a
// $SECURITY_DESCRIPTOR of its own, everyone's full control, as ntfscat
// reads it back.
TEST_F(NtfsFileSecurity, NewFilesOfAnOldVolumeCarryTheDefaultDescriptor)
{
    {
        auto volume = std::dynamic_pointer_cast<NTFSFilesystem>(mount(mountReadWrite));
        ASSERT_TRUE(volume);
        volume->getVolumeFile()->setVersion(1, 2);
        ASSERT_TRUE(volume->getVolumeFile()->save(true));
        volume->flush();
    }
    std::vector<std::uint64_t> records;
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        ASSERT_EQ(volume.getVersion(), 0x0102u);
        FilesystemStatus status;
        const DirectoryEntryRef root = volume.getRootDirectory();
        for (const DirectoryEntryRef& made : {root->createFile(status, u"old.txt", 0),
                                              root->createDirectory(status, u"OLDDIR", 0)}) {
            ASSERT_TRUE(made) << status.code();
            const std::uint64_t record = std::static_pointer_cast<NTFSDirectoryNode>(made)->getRecordNumber();
            records.push_back(record);
            EXPECT_EQ(volume.getStreamServer()->getCollection(record)->getStandardInformation()->getSecurityId(), 0u);
        }
        mounted->flush();
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const char* path = i == 0 ? "/old.txt" : "/OLDDIR";
        SCOPED_TRACE(path);
        ASSERT_GE(records[i], 16u);
        const auto& expected = getDefaultSecurityDescriptor(records[i]);
        EXPECT_EQ(expected.size(), 108u);
        EXPECT_EQ(ntfsFileSecurityBytesOf(output("ntfscat -a 0x50 '" + image_ + "' " + path)), expected);
    }
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "' >/dev/null 2>&1"), 0) << tool("ntfsfix -n");
}

TEST_F(NtfsFileSecurity, ReplacedSidEverywhereUnlessAFileIsEncrypted)
{
    const std::vector<std::uint8_t> admins = ntfsFileSecuritySidBytes("S-1-5-32-544");
    const std::vector<std::uint8_t> other = ntfsFileSecuritySidBytes("S-1-5-32-555");
    // libntfs clears $MFT's own security id: $Extend keeps its id.
    const std::string before = audit("/$Extend");
    ASSERT_NE(before.find("Windows owner S-1-5-32-544"), std::string::npos) << before;
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        FilesystemStatus status;
        const auto made =
            std::static_pointer_cast<NTFSDirectoryNode>(volume.getRootDirectory()->find(status, u"made.txt"));
        ASSERT_TRUE(made);
        NTFSFileHandle file = volume.getStreamServer()->getCollection(made->getRecordNumber());
        const auto information = file->getStandardInformation();
        const std::uint32_t flags = information->getFileAttributes();
        information->setFileAttributes(flags | 0x4000);
        std::vector<std::uint8_t> root;
        ASSERT_TRUE(volume.getRootDirectory()->getSecurityDescriptor(root));

        EXPECT_FALSE(volume.updateSid(admins, other, 1));
        std::vector<std::uint8_t> unchanged;
        ASSERT_TRUE(volume.getRootDirectory()->getSecurityDescriptor(unchanged));
        EXPECT_EQ(unchanged, root);
        EXPECT_FALSE(volume.updateSid(admins, std::vector<std::uint8_t>(3, 1), 0));

        EXPECT_TRUE(volume.updateSid(admins, other, 0));
        information->setFileAttributes(flags);
        std::vector<std::uint8_t> changed;
        ASSERT_TRUE(volume.getRootDirectory()->getSecurityDescriptor(changed));
        NTFSSecurityDescriptor parsed(changed.data(), changed.size());
        ASSERT_TRUE(parsed.parse());
        const NTFSSid from(admins.data(), admins.size());
        const NTFSSid to(other.data(), other.size());
        bool replaced = false;
        for (std::size_t i = 0; i < parsed.getDaclEntryCount(); ++i) {
            EXPECT_FALSE(parsed.getDaclEntry(i)->getSid()->equals(from)) << i;
            replaced = replaced || parsed.getDaclEntry(i)->getSid()->equals(to);
        }
        EXPECT_TRUE(replaced);
        mounted->flush();
    }
    const std::string after = audit("/$Extend");
    EXPECT_NE(after.find("Windows owner S-1-5-32-555"), std::string::npos) << after;
    expectToolsAccept();
}

// A self-relative descriptor of exactly 6000 bytes: owner the administrators,
// group SYSTEM, a DACL of 246 ACEs for the administrators and two for SYSTEM.
std::vector<std::uint8_t> bigDescriptor(const std::vector<std::uint8_t>& admins, const std::vector<std::uint8_t>& system)
{
    std::vector<std::uint8_t> d(20);
    auto put16 = [](std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    d[0] = 1;
    put16(d, 2, 0x8004);
    d[4] = 20;
    d.insert(d.end(), admins.begin(), admins.end());
    d[8] = static_cast<std::uint8_t>(d.size());
    d.insert(d.end(), system.begin(), system.end());
    d[16] = static_cast<std::uint8_t>(d.size());
    const std::size_t acl = d.size();
    d.resize(acl + 8);
    d[acl] = 2;
    auto ace = [&](const std::vector<std::uint8_t>& sid) {
        const std::size_t at = d.size();
        d.resize(at + 8);
        put16(d, at + 2, static_cast<std::uint32_t>(8 + sid.size()));
        d[at + 4] = 0xFF;
        d[at + 5] = 0x01;
        d[at + 6] = 0x1F;
        d.insert(d.end(), sid.begin(), sid.end());
    };
    for (int i = 0; i < 246; ++i)
        ace(admins);
    ace(system);
    ace(system);
    put16(d, acl + 2, static_cast<std::uint32_t>(d.size() - acl));
    put16(d, acl + 4, 248);
    return d;
}

std::size_t occurrences(const std::string& haystack, const std::vector<std::uint8_t>& needle)
{
    const std::string text(needle.begin(), needle.end());
    std::size_t count = 0;
    for (std::size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1))
        ++count;
    return count;
}

// The root's own $SECURITY_DESCRIPTOR of 6000 bytes (more than the first
// read buffer) is read and rewritten whole; a SID found nowhere changes no
// byte of it, of $Secure or of $Quota.
TEST_F(NtfsFileSecurity, ALargeOwnDescriptorOfASystemFileAndASidFoundNowhere)
{
    const std::vector<std::uint8_t> admins = ntfsFileSecuritySidBytes("S-1-5-32-544");
    const std::vector<std::uint8_t> other = ntfsFileSecuritySidBytes("S-1-5-32-555");
    const std::vector<std::uint8_t> nowhere = ntfsFileSecuritySidBytes("S-1-5-21-1-2-3-1000");
    const std::vector<std::uint8_t> big = bigDescriptor(admins, ntfsFileSecuritySidBytes("S-1-5-18"));
    ASSERT_EQ(big.size(), 6000u);
    const auto quotas = [&] { return output("ntfscat -a 0x90 -n '$Q' '" + image_ + "' '/$Extend/$Quota'"); };
    ASSERT_EQ(occurrences(quotas(), admins), 1u);
    const auto streams = [&] {
        return output("ntfscat -i 5 -a 0x50 '" + image_ + "'") + "|" +
               output("ntfscat -i 9 -a 0x80 -n '$SDS' '" + image_ + "'") + "|" +
               quotas() + "|" +
               output("ntfsinfo -F '/$Extend/$Quota' '" + image_ + "' | grep -v 'time'");
    };
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        auto& volume = static_cast<NTFSFilesystem&>(*mounted);
        NTFSFileHandle root = volume.getStreamServer()->getCollection(5);
        ASSERT_TRUE(root);
        const auto own = root->getAttribute(0x50, u"");
        ASSERT_TRUE(own);
        ASSERT_TRUE(own->setLength(big.size()));
        ASSERT_EQ(own->writeAt(0, big.data(), big.size(), true), big.size());
        mounted->flush();
    }
    const std::string before = streams();
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        EXPECT_TRUE(mounted->updateSid(nowhere, other, 0));
        mounted->flush();
    }
    EXPECT_EQ(streams(), before);
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        EXPECT_TRUE(mounted->updateSid(admins, other, 1));
        mounted->flush();
    }
    const std::string rewritten = output("ntfscat -i 5 -a 0x50 '" + image_ + "'");
    ASSERT_EQ(rewritten.size(), 6000u);
    EXPECT_EQ(occurrences(rewritten, admins), 0u);
    // The owner and the 246 ACEs.
    EXPECT_EQ(occurrences(rewritten, other), 247u);
    // With mode 1 (no file encrypted) $Quota's owner entry too.
    EXPECT_EQ(occurrences(quotas(), admins), 0u);
    EXPECT_EQ(occurrences(quotas(), other), 1u);
    expectToolsAccept();
}

} // namespace
