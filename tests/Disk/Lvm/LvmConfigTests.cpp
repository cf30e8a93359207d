/*
 * Checks the parser and writer of the LVM metadata text, the node tree between them, and the
 * helpers that make, format and strip identifiers. Text enters through parse, is looked up by
 * section and key, and leaves again through asString on the root. Many lookups go through
 * std::as_const: the const operator[] throws on a missing name, while the other one adds an empty
 * section. Each test builds its own config or nodes, so nothing carries over between them.
 */
#include "Disk/Lvm/LvmConfig.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace Tovra::Disk {
namespace {

using Kind = LvmConfig::NodeKind;

TEST(LvmConfigTest, ParsesSectionsArraysAndScalarsAndWritesThemBack)
{
    LvmConfig config;
    config.parse("# header comment\n# second comment\nvg {\nid = \"abc\"\nseqno = 007\n"
                 "status = [\"READ\",\"WRITE\",]\n# inner one\n# inner two\nphysical_volumes {\npv0 {\nid = \"p\\\"q\"\n}\n}\n}\n"
                 "contents = \"Text\"\n");
    ASSERT_TRUE(config.isValid());
    const LvmConfig::Node& group = std::as_const(config).vg();
    EXPECT_EQ(group.getName(), "vg");
    EXPECT_EQ(group["seqno"].asUInt64(), 7u);
    EXPECT_EQ(group["seqno"].asString(), "007");
    EXPECT_EQ(group["status"].asString(), "[ \"READ\", \"WRITE\" ]");
    EXPECT_EQ(group["physical_volumes"]["pv0"]["id"].asString(), "p\"q");
    EXPECT_EQ(std::as_const(config).root()["contents"].asString(), "Text");
    // A number keeps the text it was read with, so 007 is written back with its zeros although
    // asUInt64 gives 7. Comments and the comma after the last array element do not come back.
    EXPECT_EQ(config.root().asString(), "vg {\nid = \"abc\"\nseqno = 007\nstatus = [ \"READ\", \"WRITE\" ]\n"
                                        "physical_volumes {\npv0 {\nid = \"p\"q\"\n}\n}\n}\ncontents = \"Text\"\n");
}

TEST(LvmConfigTest, RefusesBrokenTextAndKeepsTheOldTree)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // A closing brace with no open section ends the parse without an error, while a section still
    // open at the end is one. An empty array passes, but a comma needs an element before it.
    const Case cases[] = {
        {"", false},           {"   \n\t", false},      {"# only a comment\n", false},
        {"a = 1 } b = 2", true}, {"a {\nb = 1\n", false}, {"a =", false},
        {"a = -1", false},     {"a = 1.5", false},      {"a = [ , 1 ]", false},
        {"a = [ 1 2 ]", false}, {"a = []", true},        {"s {\nx = 1\r\n}\n", false},
        {"a = \"open", false},
    };
    for (const Case& c : cases) {
        LvmConfig config;
        config.parse("keep = 1\n");
        config.parse(c.text);
        EXPECT_EQ(config.isValid(), c.valid) << c.text;
        if (std::string(c.text).find_first_not_of(" \n\t") == std::string::npos || c.text[0] == '#') {
            EXPECT_TRUE(config.root().has("keep")) << c.text;
        }
    }
    LvmConfig config;
    config.parse("a = 1 } b = 2");
    EXPECT_TRUE(config.root().has("a"));
    EXPECT_FALSE(config.root().has("b"));
}

TEST(LvmConfigTest, CommentLinesInARowDoNotEndTheParse)
{
    LvmConfig config;
    config.parse("# one\n# two\n\n# three\na = 1\ns {\n# four\n# five\nb = 2\n}\n");
    ASSERT_TRUE(config.isValid());
    EXPECT_EQ(std::as_const(config).root()["a"].asUInt64(), 1u);
    EXPECT_EQ(std::as_const(config).root()["s"]["b"].asUInt64(), 2u);
}

TEST(LvmConfigTest, NodeOperations)
{
    LvmConfig::Node root;
    LvmConfig::Node& fresh = root["x"];
    EXPECT_EQ(fresh.getKind(), Kind::Set);
    // Appending to a set adds nothing, which is why the size stays 0.
    fresh.appendString("ignored");
    EXPECT_EQ(fresh.size(), 0u);
    fresh["deep"].setNumber(1);
    fresh.setString("text");
    EXPECT_EQ(fresh.getKind(), Kind::Value);
    EXPECT_EQ(fresh.asString(), "text");
    // The first append turns the single value into an array that keeps the old value as element 0,
    // so 5 lands at index 1.
    fresh.appendNumber(5);
    EXPECT_EQ(fresh.getKind(), Kind::Array);
    EXPECT_EQ(fresh.asString(), "[ \"text\", 5 ]");
    EXPECT_EQ(fresh[std::size_t{1}].asUInt64(), 5u);
    EXPECT_THROW(fresh[std::size_t{2}], std::out_of_range);
    EXPECT_THROW(fresh["name"], std::out_of_range);
    EXPECT_THROW(std::as_const(root)["missing"], std::out_of_range);
    EXPECT_TRUE(root.remove("x"));
    EXPECT_FALSE(root.remove("x"));
    EXPECT_EQ(root.addChild(42, Kind::Value).getName(), "42");
    EXPECT_EQ(LvmConfig::Node("s", Kind::String).asUInt64(), 0u);
}

TEST(LvmConfigTest, NewGroupAndPhysicalVolumeEntries)
{
    LvmConfig config;
    const std::string id = generateLvmUuid();
    config.initNew("vg0", id, 8192);
    const std::string text = config.root().asString();
    // initNew got the bare identifier and writes it with dashes. rfind with position 0 tests for a
    // prefix, so text after the description is left open.
    EXPECT_EQ(text.rfind("vg0 {\nid = \"" + formatLvmUuid(id) + "\"\nseqno = 1\n"
                         "status = [ \"RESIZEABLE\", \"READ\", \"WRITE\" ]\nextent_size = 8192\nmax_lv = 256\n"
                         "max_pv = 256\n}\ncontents = \"Text Format Volume Group\"\nversion = 1\ndescription = \"\"\n",
                         0),
              0u)
        << text;
    LvmConfig reread;
    reread.parse(text);
    EXPECT_TRUE(reread.isValid());

    // The physical_volumes section does not exist yet and a const lookup cannot add it; the first
    // pvByUuid call below does.
    EXPECT_THROW(std::as_const(config).pvExists("a"), std::out_of_range);
    config.pvByUuid("a");
    config.pvByUuid("b");
    EXPECT_EQ(config.pvByUuid("c").getName(), "pv2");
    EXPECT_EQ(config.pvByUuid("a").getName(), "pv0");
    EXPECT_EQ(config.vg()["physical_volumes"].size(), 3u);
    // After a removal the next name stays unique.
    config.vg()["physical_volumes"].remove("pv0");
    // pv1 and pv2 are left. A name taken from the count of entries would be pv2 again, so the
    // count alone cannot supply the number.
    EXPECT_EQ(config.pvByUuid("d").getName(), "pv3");
    EXPECT_TRUE(config.pvExists("d"));
    EXPECT_FALSE(config.pvExists("a"));
}

TEST(LvmConfigTest, Identifiers)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = generateLvmUuid();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvw"), std::string::npos);
        seen.insert(id);
        const std::string text = formatLvmUuid(id);
        ASSERT_EQ(text.size(), 38u);
        // 32 characters and 6 dashes make 38: a group of 6, five of 4 and one of 6, which puts the
        // dashes at these positions.
        for (const std::size_t at : {6u, 11u, 16u, 21u, 26u, 31u}) {
            EXPECT_EQ(text[at], '-');
        }
        EXPECT_EQ(stripLvmUuid(text), id);
    }
    EXPECT_GT(seen.size(), 45u);
    EXPECT_THROW(formatLvmUuid("short"), std::out_of_range);
}

} // namespace
} // namespace Tovra::Disk
