#include "Utilities/SystemInfo/SmBiosServer.h"

#include "SmBiosFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SmBiosTest;
using Tovra::Hal::findStringInBuffer;
using Tovra::Hal::SmBiosServer;
using Tovra::Hal::SmBiosServerTable;

namespace {

TEST(SmBiosServer, FindsStructuresByTypeAndInstance)
{
    const Bytes bios = structure(0, {1, 2}, {"Vendor", "1.2"});
    const Bytes first = structure(1, systemInformation(1, 2, 0, 0), {"Maker", "Box"});
    const Bytes second = structure(1, {}, {});
    const SmBiosServer server(join({bios, first, structure(4, {}, {"CPU"}), second, endOfTable()}));

    EXPECT_EQ(server.getStructureCount(), 4u);
    EXPECT_EQ(server.getMaxSmBiosStructureSize(), first.size());

    Bytes buffer(64, 0xEE);
    ASSERT_TRUE(server.getSmBiosStructure(1, buffer.data(), 64, 0));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + first.size()), first);
    EXPECT_EQ(buffer[first.size()], 0xEE) << "only the structure is copied";
    ASSERT_TRUE(server.getSmBiosStructure(1, buffer.data(), 64, 1));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + second.size()), second);
    EXPECT_FALSE(server.getSmBiosStructure(1, buffer.data(), 64, 2));
    EXPECT_FALSE(server.getSmBiosStructure(2, buffer.data(), 64, 0));
    EXPECT_FALSE(server.getSmBiosStructure(127, buffer.data(), 64, 0));

    // At most length bytes.
    Bytes small(5, 0xEE);
    ASSERT_TRUE(server.getSmBiosStructure(0, small.data(), 3, 0));
    EXPECT_EQ(small, (Bytes{0, bios[1], 0x34, 0xEE, 0xEE}));
}

TEST(SmBiosServer, StopsAtTheFirstDamagedStructure)
{
    const Bytes good = structure(0, {1}, {"ok"});
    const struct {
        const char* name;
        Bytes table;
        std::size_t count;
    } cases[] = {
        {"empty", {}, 0},
        {"header cut", {1, 4, 0}, 0},
        {"good then header cut", join({good, {1, 4}}), 1},
        {"length below 4", join({good, {1, 3, 0, 0, 0, 0}}), 1},
        {"length zero", {1, 0, 0, 0, 0, 0}, 0},
        {"formatted area past the end", join({good, {1, 30, 0, 0, 1, 2, 0, 0}}), 1},
        {"string area without its end", join({good, {1, 4, 0, 0, 'a', 'b', 0}}), 1},
        {"string area cut at once", join({good, {1, 4, 0, 0}}), 1},
        {"single zero after strings", join({good, {1, 4, 0, 0, 0}}), 1},
        {"end of table stops", join({good, endOfTable(), good}), 1},
        {"no end of table", join({good, good}), 2},
    };
    for (const auto& c : cases) {
        // An exact-size copy: a read past the end shows under the sanitizers.
        const SmBiosServer server(c.table);
        EXPECT_EQ(server.getStructureCount(), c.count) << c.name;
        EXPECT_EQ(server.getMaxSmBiosStructureSize(), c.count != 0 ? good.size() : 0u) << c.name;
    }
}

TEST(SmBiosServerTable, RawTableLengthIsCutToTheBytesGiven)
{
    const Bytes table = join({structure(1, systemInformation(1, 0, 0, 0), {"M"}), endOfTable()});
    Bytes raw{0, 3, 4, 0, 0, 0, 0, 0};
    const std::uint32_t overstated = static_cast<std::uint32_t>(table.size() + 100);
    std::memcpy(raw.data() + 4, &overstated, 4);
    raw.insert(raw.end(), table.begin(), table.end());
    const auto server = SmBiosServerTable::fromRawTable(raw.data(), raw.size());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->getStructureCount(), 1u);

    EXPECT_FALSE(SmBiosServerTable::fromRawTable(raw.data(), 7)) << "header cut";
    EXPECT_FALSE(SmBiosServerTable::fromRawTable(raw.data(), 8)) << "no structures";
    EXPECT_FALSE(SmBiosServerTable::fromRawTable(nullptr, 0));
}

TEST(FindStringInBuffer, CountsStringsFromOne)
{
    const char area[] = "first\0second\0third\0"; // and the closing zero
    const char* end = area + sizeof area;
    const struct {
        unsigned number;
        const char* expected;
    } cases[] = {{0, ""}, {1, "first"}, {2, "second"}, {3, "third"}, {4, ""}, {200, ""}};
    for (const auto& c : cases) {
        EXPECT_STREQ(findStringInBuffer(area, c.number), c.expected) << c.number;
        EXPECT_STREQ(findStringInBuffer(area, end, c.number), c.expected) << c.number;
    }
    EXPECT_STREQ(findStringInBuffer("\0", 1), "");
}

TEST(FindStringInBuffer, BoundedFormNeverLooksPastTheEnd)
{
    const char area[] = {'a', 0, 'b', 'c', 'd'}; // second string unterminated
    EXPECT_STREQ(findStringInBuffer(area, area + sizeof area, 1), "a");
    EXPECT_STREQ(findStringInBuffer(area, area + sizeof area, 2), "");
    EXPECT_STREQ(findStringInBuffer(area, area + sizeof area, 3), "");
    EXPECT_STREQ(findStringInBuffer(area, area, 1), "");
}

} // namespace
