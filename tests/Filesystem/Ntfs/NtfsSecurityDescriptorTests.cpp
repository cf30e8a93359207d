#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Filesystem/Ntfs/NTFSSid.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Tovra::Filesystem;
using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

namespace {

std::vector<std::uint8_t> ntfsSecurityDescriptorSidBytes(const std::string& text)
{
    auto sid = NTFSSid::fromString(text);
    std::vector<std::uint8_t> bytes(sid->getLength());
    sid->write(bytes.data(), bytes.size());
    return bytes;
}

void ntfsSecurityDescriptorAppend(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// An ACE of type 0 whose SID is followed by padding bytes.
std::vector<std::uint8_t> ntfsSecurityDescriptorAce(std::uint8_t flags, std::uint32_t mask, const std::string& sid,
                                                    std::size_t padding = 0)
{
    std::vector<std::uint8_t> bytes(8);
    bytes[1] = flags;
    storeLittleEndian32(bytes.data() + 4, mask);
    ntfsSecurityDescriptorAppend(bytes, ntfsSecurityDescriptorSidBytes(sid));
    bytes.resize(bytes.size() + padding, 0);
    storeLittleEndian16(bytes.data() + 2, static_cast<std::uint16_t>(bytes.size()));
    return bytes;
}

std::vector<std::uint8_t> ntfsSecurityDescriptorAcl(const std::vector<std::vector<std::uint8_t>>& aces,
                                                    std::uint8_t revision = 2)
{
    std::vector<std::uint8_t> bytes(8);
    bytes[0] = revision;
    for (const auto& a : aces)
        ntfsSecurityDescriptorAppend(bytes, a);
    storeLittleEndian16(bytes.data() + 2, static_cast<std::uint16_t>(bytes.size()));
    storeLittleEndian16(bytes.data() + 4, static_cast<std::uint16_t>(aces.size()));
    return bytes;
}

// Header, then owner, group, SACL and DACL in that order (not the compact order).
std::vector<std::uint8_t> ntfsSecurityDescriptorDescriptor(const std::string& owner, const std::string& group,
                                                           const std::optional<std::vector<std::uint8_t>>& sacl,
                                                           const std::optional<std::vector<std::uint8_t>>& dacl)
{
    std::vector<std::uint8_t> bytes(20);
    bytes[0] = 1;
    storeLittleEndian16(bytes.data() + 2, 0x8004);
    storeLittleEndian32(bytes.data() + 4, static_cast<std::uint32_t>(bytes.size()));
    ntfsSecurityDescriptorAppend(bytes, ntfsSecurityDescriptorSidBytes(owner));
    storeLittleEndian32(bytes.data() + 8, static_cast<std::uint32_t>(bytes.size()));
    ntfsSecurityDescriptorAppend(bytes, ntfsSecurityDescriptorSidBytes(group));
    if (sacl) {
        storeLittleEndian32(bytes.data() + 12, static_cast<std::uint32_t>(bytes.size()));
        ntfsSecurityDescriptorAppend(bytes, *sacl);
    }
    if (dacl) {
        storeLittleEndian32(bytes.data() + 16, static_cast<std::uint32_t>(bytes.size()));
        ntfsSecurityDescriptorAppend(bytes, *dacl);
    }
    return bytes;
}

std::vector<std::string> daclSids(const NTFSSecurityDescriptor& d)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < d.getDaclEntryCount(); ++i)
        out.push_back(d.getDaclEntry(i)->getSid()->toString());
    return out;
}

} // namespace

TEST(NtfsSid, TextFormsParseAndPrint)
{
    struct Case {
        std::string text;
        std::optional<std::string> parsed; // none: no object; "": an empty SID
    };
    const Case cases[] = {
        {"S-1-5-18", "S-1-5-18"},
        {"S-1-5-32-544", "S-1-5-32-544"},
        {"S-1-5-21-1-2-3-500", "S-1-5-21-1-2-3-500"},
        {"s-1-5-18", "S-1-5-18"},
        {"S-1-5", "S-1-5"},
        {"S-1-5-x-18", "S-1-5-18"},
        {"S-1-5--18", "S-1-5-18"},
        {"S-1-5-4294967296-18", "S-1-5-18"},
        {"S-1-5-4294967295", "S-1-5-4294967295"},
        {"S-1-256-1", std::nullopt},
        {"S-2-5-18", std::nullopt},
        {"S-1-", std::nullopt},
        {"S-1-x-1", std::nullopt},
        {"S-1-17-1", ""},
        {"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"},
        {"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto sid = NTFSSid::fromString(c.text);
        ASSERT_EQ(sid != nullptr, c.parsed.has_value());
        if (!sid)
            continue;
        EXPECT_EQ(sid->toString(), *c.parsed);
        EXPECT_EQ(sid->isValid(), !c.parsed->empty());
        auto wide = NTFSSid::fromString(std::u16string(c.text.begin(), c.text.end()));
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->toString(), *c.parsed);
    }
    EXPECT_EQ(NTFSSid::fromString("S-1-5")->getLength(), 8u);
    EXPECT_FALSE(NTFSSid::fromString(u"S-1-5-\u00e9"));
}

TEST(NtfsSid, BinaryRulesAndEmptyAnswers)
{
    auto base = ntfsSecurityDescriptorSidBytes("S-1-5-21-1-2-3-500");
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        bool valid;
    };
    const Case cases[] = {
        {"authority 16", 7, 16, true},     {"authority 17", 7, 17, false},    {"revision 2", 0, 2, false},
        {"authority byte 2", 2, 1, false}, {"authority byte 6", 6, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = base;
        bytes[c.offset] = c.value;
        EXPECT_EQ(NTFSSid(bytes.data(), bytes.size()).isValid(), c.valid);
    }
    std::vector<std::uint8_t> fifteen(8 + 60, 0), sixteen(8 + 64, 0);
    fifteen[0] = sixteen[0] = 1;
    fifteen[1] = 15;
    sixteen[1] = 16;
    EXPECT_TRUE(NTFSSid(fifteen.data(), fifteen.size()).isValid());
    EXPECT_FALSE(NTFSSid(sixteen.data(), sixteen.size()).isValid());
    // Sub-authorities past the bytes given make it invalid.
    EXPECT_FALSE(NTFSSid(base.data(), base.size() - 1).isValid());

    NTFSSid empty;
    std::uint8_t buffer[32];
    EXPECT_EQ(empty.getLength(), 0u);
    EXPECT_EQ(empty.getIdentifierAuthority(), 255);
    EXPECT_EQ(empty.getSubAuthority(0), 0xFFFFFFFFu);
    EXPECT_FALSE(empty.setIdentifierAuthority(5));
    EXPECT_EQ(empty.write(buffer, sizeof buffer), 0u);
    EXPECT_EQ(empty.toString(), "");
    NTFSSid sid(base.data(), base.size());
    EXPECT_EQ(sid.getSubAuthority(5), 0xFFFFFFFFu);
    EXPECT_EQ(sid.write(buffer, 27), 0u);
    EXPECT_EQ(sid.write(buffer, 28), 28u);
}

TEST(NtfsSid, DomainsAndReplacement)
{
    auto sid = [](const char* text) { return NTFSSid::fromString(std::string(text)); };
    EXPECT_TRUE(sid("S-1-5-21-1-2-3-500")->isSameDomain(*sid("S-1-5-21-1-2-3-1001")));
    EXPECT_FALSE(sid("S-1-5-21-1-2-3-500")->isSameDomain(*sid("S-1-5-21-1-2-4-500")));
    EXPECT_FALSE(sid("S-1-5-21-1-2-3-500")->isSameDomain(*sid("S-1-5-32-544")));

    auto user = sid("S-1-5-21-1-2-3-500");
    EXPECT_TRUE(user->replaceDomainIf(*sid("S-1-5-21-1-2-3-0"), *sid("S-1-5-21-7-8-9-0")));
    EXPECT_EQ(user->toString(), "S-1-5-21-7-8-9-500");

    auto other = sid("S-1-5-21-1-2-3-501");
    EXPECT_FALSE(other->replaceIfEqual(*sid("S-1-5-21-1-2-3-500"), *sid("S-1-5-21-7-8-9-500")));
    EXPECT_EQ(other->toString(), "S-1-5-21-1-2-3-501");
    auto same = sid("S-1-5-21-1-2-3-500");
    EXPECT_TRUE(same->replaceIfEqual(*sid("S-1-5-21-1-2-3-500"), *sid("S-1-5-21-7-8-9-500")));
    EXPECT_EQ(same->toString(), "S-1-5-21-7-8-9-500");

    // A viewing SID changes the caller's bytes and never grows.
    auto bytes = ntfsSecurityDescriptorSidBytes("S-1-5-18");
    NTFSSid view(bytes.data(), bytes.size(), false);
    EXPECT_FALSE(view.copyFrom(*sid("S-1-5-32-544")));
    EXPECT_TRUE(view.copyFrom(*sid("S-1-5-19")));
    EXPECT_EQ(NTFSSid(bytes.data(), bytes.size()).toString(), "S-1-5-19");
    NTFSSid owning;
    EXPECT_TRUE(owning.copyFrom(*sid("S-1-5-32-544")));
    EXPECT_EQ(owning.toString(), "S-1-5-32-544");
}

TEST(NtfsSecurityDescriptor, ParsesAndWritesCompact)
{
    // The system file descriptors are already compact: written back byte for byte.
    for (auto kind : {NTFSCannedDescriptor::readOnlySystemFile, NTFSCannedDescriptor::readWriteSystemFile,
                      NTFSCannedDescriptor::rootDirectoryWindows2000}) {
        const auto& bytes = getCannedSecurityDescriptor(kind);
        NTFSSecurityDescriptor d(bytes.data(), bytes.size());
        ASSERT_TRUE(d.parse());
        EXPECT_EQ(d.getLength(), 104u);
        EXPECT_EQ(d.toBytes(), bytes);
    }
    // Padded ACEs and the order owner, group, DACL come out compact.
    const auto padded = ntfsSecurityDescriptorDescriptor(
        "S-1-5-32-544", "S-1-5-32-544", std::nullopt,
        ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0x09, 0x10000000, "S-1-1-0", 4),
                                   ntfsSecurityDescriptorAce(0x02, 0x001F01FF, "S-1-1-0", 4)}));
    NTFSSecurityDescriptor d(padded.data(), padded.size());
    ASSERT_TRUE(d.parse());
    EXPECT_EQ(d.getDaclEntryCount(), 2u);
    EXPECT_FALSE(d.getDaclEntry(2));
    const auto written = d.toBytes();
    ASSERT_EQ(written.size(), 100u);
    EXPECT_EQ(loadLittleEndian32(written.data() + 16), 20u);
    EXPECT_EQ(loadLittleEndian16(written.data() + 20 + 2), 48u);
    EXPECT_EQ(loadLittleEndian16(written.data() + 28 + 2), 20u);
    EXPECT_EQ(loadLittleEndian32(written.data() + 4), 68u);
    EXPECT_EQ(loadLittleEndian32(written.data() + 8), 84u);
    EXPECT_EQ(loadLittleEndian32(written.data() + 12), 0u);
    std::vector<std::uint8_t> small(99, 0xEE);
    EXPECT_FALSE(d.write(small.data(), small.size()));
    EXPECT_EQ(small, std::vector<std::uint8_t>(99, 0xEE));

    // 300 ACEs parse in full.
    std::vector<std::vector<std::uint8_t>> many(300, ntfsSecurityDescriptorAce(0, 1, "S-1-5-18"));
    const auto big =
        ntfsSecurityDescriptorDescriptor("S-1-5-18", "S-1-5-18", std::nullopt, ntfsSecurityDescriptorAcl(many));
    NTFSSecurityDescriptor large(big.data(), big.size());
    ASSERT_TRUE(large.parse());
    EXPECT_EQ(large.getDaclEntryCount(), 300u);
}

TEST(NtfsSecurityDescriptor, RefusesBadStructures)
{
    const auto good = ntfsSecurityDescriptorDescriptor(
        "S-1-5-18", "S-1-5-32-544", ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0, 1, "S-1-5-18")}),
        ntfsSecurityDescriptorAcl(
            {ntfsSecurityDescriptorAce(0, 1, "S-1-5-18"), ntfsSecurityDescriptorAce(0, 2, "S-1-5-32-545")}));
    {
        NTFSSecurityDescriptor d(good.data(), good.size());
        ASSERT_TRUE(d.parse());
        EXPECT_EQ(d.getSaclEntryCount(), 1u);
    }
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool ok;
    };
    const Case cases[] = {
        {"owner offset 0", 4, 0, false},
        {"group offset past the end", 8, 4096, false},
        {"no DACL", 16, 0, true},
        {"no SACL", 12, 0, true},
        {"DACL past the end", 16, static_cast<std::uint32_t>(good.size()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        storeLittleEndian32(bytes.data() + c.offset, c.value);
        NTFSSecurityDescriptor d(bytes.data(), bytes.size());
        EXPECT_EQ(d.parse(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(d.getOwner()->isValid());
        }
    }
    // Every shorter length is refused without reading past it.
    for (std::size_t length = 0; length < good.size(); ++length) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        NTFSSecurityDescriptor d(cut.data(), cut.size());
        EXPECT_FALSE(d.parse()) << length;
    }
    // ACL revision 4 and an ACE shorter than its SID.
    auto revision4 = ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0, 1, "S-1-5-18")}, 4);
    EXPECT_FALSE(NTFSAccessControlList(revision4.data(), revision4.size()).validate());
    auto shortAce = ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0, 1, "S-1-5-18")});
    storeLittleEndian16(shortAce.data() + 8 + 2, 12);
    EXPECT_FALSE(NTFSAccessControlList(shortAce.data(), shortAce.size()).validate());
}

TEST(NtfsSecurityDescriptor, ReplacesSidsOfOneLength)
{
    const auto bytes = ntfsSecurityDescriptorDescriptor(
        "S-1-5-21-1-2-3-500", "S-1-5-21-1-2-3-513",
        ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0, 1, "S-1-5-21-1-2-3-999")}),
        ntfsSecurityDescriptorAcl(
            {ntfsSecurityDescriptorAce(0, 1, "S-1-5-21-1-2-3-500"), ntfsSecurityDescriptorAce(0, 2, "S-1-5-18")}));
    const auto oldSid = NTFSSid::fromString(std::string("S-1-5-21-1-2-3-500"));
    const auto newSid = NTFSSid::fromString(std::string("S-1-5-21-7-8-9-500"));
    NTFSSecurityDescriptor d(bytes.data(), bytes.size());
    ASSERT_TRUE(d.parse());
    EXPECT_FALSE(d.replaceSid(*oldSid, *NTFSSid::fromString(std::string("S-1-5-21-7-8-500"))));
    EXPECT_EQ(d.getOwner()->toString(), "S-1-5-21-1-2-3-500");
    EXPECT_TRUE(d.replaceSid(*oldSid, *newSid));
    EXPECT_EQ(d.getOwner()->toString(), "S-1-5-21-7-8-9-500");
    EXPECT_EQ(d.getGroup()->toString(), "S-1-5-21-1-2-3-513");
    EXPECT_EQ(daclSids(d), (std::vector<std::string>{"S-1-5-21-7-8-9-500", "S-1-5-18"}));
    // A SID only in the SACL stays.
    EXPECT_FALSE(d.replaceSid(*NTFSSid::fromString(std::string("S-1-5-21-1-2-3-999")),
                              *NTFSSid::fromString(std::string("S-1-5-21-1-2-3-998"))));
    EXPECT_EQ(d.getSaclEntry(0)->getSid()->toString(), "S-1-5-21-1-2-3-999");
    EXPECT_EQ(d.toBytes().size(), bytes.size());
}

TEST(NtfsSecurityDescriptor, CannedImages)
{
    struct Case {
        NTFSCannedDescriptor kind;
        std::size_t length;
        const char* owner;
        const char* group;
        std::size_t aces;
    };
    const Case cases[] = {
        {NTFSCannedDescriptor::readOnlySystemFile, 104, "S-1-5-32-544", "S-1-5-32-544", 2},
        {NTFSCannedDescriptor::readWriteSystemFile, 104, "S-1-5-32-544", "S-1-5-32-544", 2},
        {NTFSCannedDescriptor::rootDirectoryWindows2000, 104, "S-1-5-32-544", "S-1-5-32-544", 2},
        {NTFSCannedDescriptor::rootDirectoryWindowsXP, 4608, "S-1-5-32-544", "S-1-5-18", 7},
        {NTFSCannedDescriptor::rootDirectoryWindowsVista, 8192, "S-1-5-18", "S-1-5-18", 8},
    };
    for (const auto& c : cases) {
        const auto& bytes = getCannedSecurityDescriptor(c.kind);
        ASSERT_EQ(bytes.size(), c.length);
        NTFSSecurityDescriptor d(bytes.data(), bytes.size());
        ASSERT_TRUE(d.parse());
        EXPECT_EQ(d.getOwner()->toString(), c.owner);
        EXPECT_EQ(d.getGroup()->toString(), c.group);
        EXPECT_EQ(d.getDaclEntryCount(), c.aces);
        EXPECT_EQ(d.getControl(), 0x8004);
    }
}

// A new file's descriptor by its record number: the system files' two, and
// everyone's full control for the root and the files from record 16 on.
TEST(NtfsSecurityDescriptor, DefaultDescriptorsByRecordNumber)
{
    struct Case {
        std::uint64_t record;
        std::size_t length;
        std::vector<std::string> sids;
        std::uint32_t mask; // of the first ACE
    };
    const std::vector<std::string> system = {"S-1-5-18", "S-1-5-32-544"};
    const std::vector<std::string> everyone = {"S-1-1-0", "S-1-1-0"};
    const Case cases[] = {
        {0, 104, system, 0x00120089},  {2, 104, system, 0x00120089},   {10, 104, system, 0x00120089},
        {3, 104, system, 0x0012019F},  {9, 104, system, 0x0012019F},   {15, 104, system, 0x0012019F},
        {5, 108, everyone, 0x10000000}, {16, 108, everyone, 0x10000000}, {1000, 108, everyone, 0x10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const auto& bytes = getDefaultSecurityDescriptor(c.record);
        ASSERT_EQ(bytes.size(), c.length);
        NTFSSecurityDescriptor d(bytes.data(), bytes.size());
        ASSERT_TRUE(d.parse());
        EXPECT_EQ(d.getOwner()->toString(), "S-1-5-32-544");
        EXPECT_EQ(d.getGroup()->toString(), "S-1-5-32-544");
        EXPECT_EQ(daclSids(d), c.sids);
        EXPECT_EQ(d.getDaclEntry(0)->getAccessMask(), c.mask);
    }
    // Everyone's: owner at 76, group at 92, two ACEs of 24 bytes (flags 9
    // and 2, the second full control) in a DACL of 56; written back compact,
    // its ACEs are 20 bytes and owner and group move up by 8.
    const auto& full = getDefaultSecurityDescriptor(16);
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(full.data() + 4), 76u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(full.data() + 8), 92u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(full.data() + 20 + 2), 56u);
    const std::uint8_t* ace = full.data() + 28;
    EXPECT_EQ(ace[1], 0x09);
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(ace + 2), 24u);
    EXPECT_EQ(ace[24 + 1], 0x02);
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(ace + 24 + 4), 0x001F01FFu);
    NTFSSecurityDescriptor d(full.data(), full.size());
    ASSERT_TRUE(d.parse());
    ASSERT_EQ(d.getDaclEntryCount(), 2u);
    const std::vector<std::uint8_t> compact = d.toBytes();
    ASSERT_EQ(compact.size(), 100u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian16(compact.data() + 28 + 2), 20u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(compact.data() + 4), 68u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(compact.data() + 8), 84u);
}

TEST(NtfsSecurityDescriptor, NewFilesInheritFromTheirParent)
{
    struct Expected {
        std::uint8_t flags;
        std::uint32_t mask;
        const char* sid;
    };
    const auto& parent = getCannedSecurityDescriptor(NTFSCannedDescriptor::rootDirectoryWindowsXP);
    const auto check = [](const std::vector<std::uint8_t>& bytes, const std::vector<Expected>& expected) {
        NTFSSecurityDescriptor d(bytes.data(), bytes.size());
        ASSERT_TRUE(d.parse());
        EXPECT_EQ(d.getOwner()->toString(), "S-1-5-32-544");
        EXPECT_EQ(d.getGroup()->toString(), "S-1-5-18");
        ASSERT_EQ(d.getDaclEntryCount(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.getDaclEntry(i)->getFlags(), expected[i].flags);
            EXPECT_EQ(d.getDaclEntry(i)->getAccessMask(), expected[i].mask);
            EXPECT_EQ(d.getDaclEntry(i)->getSid()->toString(), expected[i].sid);
        }
    };
    // A file takes the object-inherit entries; creator owner becomes the owner, generic rights mapped.
    check(NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), false),
          {{0x10, 0x001F01FF, "S-1-5-32-544"},
           {0x10, 0x001F01FF, "S-1-5-18"},
           {0x10, 0x001F01FF, "S-1-5-32-544"},
           {0x10, 0x001200A9, "S-1-5-32-545"}});
    // A directory takes the container-inherit entries and passes them on.
    check(NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), true),
          {{0x13, 0x001F01FF, "S-1-5-32-544"},
           {0x13, 0x001F01FF, "S-1-5-18"},
           {0x10, 0x001F01FF, "S-1-5-32-544"},
           {0x1B, 0x10000000, "S-1-3-0"},
           {0x13, 0x001200A9, "S-1-5-32-545"},
           {0x12, 0x00000004, "S-1-5-32-545"},
           {0x12, 0x00000002, "S-1-5-32-545"}});
    // Without a parent descriptor, or nothing to inherit: the system file descriptor.
    const auto& fallback = getCannedSecurityDescriptor(NTFSCannedDescriptor::readWriteSystemFile);
    EXPECT_EQ(NTFSSecurityDescriptor::inheritFrom(nullptr, 0, false), fallback);
    const auto plain = ntfsSecurityDescriptorDescriptor(
        "S-1-5-18", "S-1-5-18", std::nullopt,
        ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0, 0x1F01FF, "S-1-1-0")}));
    EXPECT_EQ(NTFSSecurityDescriptor::inheritFrom(plain.data(), plain.size(), true), fallback);
    // An object-inherit entry reaches a directory only as inherit-only; no-propagate stops there.
    const auto mixed = ntfsSecurityDescriptorDescriptor(
        "S-1-5-18", "S-1-5-18", std::nullopt,
        ntfsSecurityDescriptorAcl({ntfsSecurityDescriptorAce(0x01, 0x1200A9, "S-1-5-11"),
                                   ntfsSecurityDescriptorAce(0x06, 0x1F01FF, "S-1-5-32-544")}));
    const auto child = NTFSSecurityDescriptor::inheritFrom(mixed.data(), mixed.size(), true);
    NTFSSecurityDescriptor d(child.data(), child.size());
    ASSERT_TRUE(d.parse());
    ASSERT_EQ(d.getDaclEntryCount(), 2u);
    EXPECT_EQ(d.getDaclEntry(0)->getFlags(), 0x19);
    EXPECT_EQ(d.getDaclEntry(1)->getFlags(), 0x10);
}

TEST(NtfsSecurityDescriptor, InheritedListTooLongForAnAcl)
{
    // 2,000 creator-owner entries split in two for a directory: more than an ACL holds.
    std::vector<std::vector<std::uint8_t>> aces(2000, ntfsSecurityDescriptorAce(0x03, 0x10000000, "S-1-3-0"));
    const auto parent =
        ntfsSecurityDescriptorDescriptor("S-1-5-18", "S-1-5-18", std::nullopt, ntfsSecurityDescriptorAcl(aces));
    const auto child = NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), true);
    EXPECT_EQ(child, getCannedSecurityDescriptor(NTFSCannedDescriptor::readWriteSystemFile));
    const auto file = NTFSSecurityDescriptor::inheritFrom(parent.data(), parent.size(), false);
    NTFSSecurityDescriptor d(file.data(), file.size());
    ASSERT_TRUE(d.parse());
    EXPECT_EQ(d.getDaclEntryCount(), 2000u);
}
