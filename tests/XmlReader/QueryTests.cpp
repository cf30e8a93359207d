#include "XmlTestSupport.h"

#include "XmlReader/Query.h"

#include <gtest/gtest.h>

using namespace Tovra::Xml;

namespace {

// UTF-8 text (without a declaration a fragment is read in the OEM code page).
std::shared_ptr<Node> parse(const std::string& xml)
{
    Parser parser;
    std::shared_ptr<Node> nodes;
    parser.parseFragment(nodes, ("<?xml version='1.0' encoding='UTF-8'?>" + xml).c_str());
    return nodes;
}

// The found node written as XML, or "null".
std::string found(const std::shared_ptr<Node>& node)
{
    return node ? Tovra::ExtLib::ucs2ToUtf8(text(node, false)) : "null";
}

} // namespace

TEST(XmlQuery, PathPatternsAndPredicates)
{
    const auto doc = parse("<a><b k=\"1\"/><b k=\"2\" j=\"x/y\"/><c>t</c><c><d/></c></a>");
    const auto onlyText = parse("<a>hello</a>");
    struct Case {
        std::shared_ptr<Node> start;
        const char* pattern;
        const char* result;
    };
    const Case cases[] = {
        {doc, "", "null"},
        {doc, "a/b[@k='2']", "<b k=\"2\" j=\"x/y\"/>"},
        {doc, "/a/b[@k='2']", "<b k=\"2\" j=\"x/y\"/>"},
        {doc, "a/b[@k]", "<b k=\"1\"/>"},
        {doc, "a/b[@k='3']", "null"},
        {doc, "a/*", "<b k=\"1\"/>"},
        {doc, "a/b[@j='x/y']", "<b k=\"2\" j=\"x/y\"/>"},
        {doc, "a/b[@k=\"2\" @j='x/y']", "<b k=\"2\" j=\"x/y\"/>"},
        {doc, "a/b[@k='1' @j='x/y']", "null"},
        {doc, "a/b[@k='1'][@j='x/y']", "<b k=\"1\"/>"}, // a second bracket is not read
        {doc, "a/b[@k=]", "<b k=\"1\"/>"},
        {doc, "a/b[@k ='2']", "null"}, // the space belongs to the name
        {doc, "a/c/d", "null"},        // only the first c is followed
        {doc, "a/c/text()", "t"},
        {doc, "a/c/", "<c>t</c>"},
        {doc, "a//", "null"},
        {onlyText, "a/text()", "hello"},
        {onlyText, "a/", "<a>hello</a>"}, // a final "/" changes nothing
        {doc, "a/b/text()", "null"},
        {doc, "b", "null"},
        {doc, "a/b[@k='&#50;']", "<b k=\"2\" j=\"x/y\"/>"},
        {parse("<a><b k=\"&amp;\"/><b k=\"A\"/></a>"), "a/b[@k='&amp;']", "<b k=\"&amp;\"/>"},
        {parse("<a><b k=\"A\"/></a>"), "a/b[@k='&#x41;']", "<b k=\"A\"/>"},
        {parse("<a><b k=\"xy\"/></a>"), "a/b[@k='x&nbsp;y']", "<b k=\"xy\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(found(find(c.start, c.pattern)), c.result);
    }

    try {
        find(doc, "a/b[@k='&#50");
        ADD_FAILURE() << "no error";
    } catch (const Reader::XmlError& e) {
        EXPECT_EQ(e.getMessage(), "Unexpected end-of-input");
        EXPECT_EQ(e.getLine(), 0);
    }
}

TEST(XmlQuery, AttributesAndFindNode)
{
    const auto doc = parse("<a x=\"1\" x=\"2\"><b><c id=\"deep\"/></b><c id=\"late\"/>t</a>");
    EXPECT_EQ(attribute(doc, "x")->value, u"1");
    EXPECT_EQ(attribute(doc, u"y"), nullptr);
    EXPECT_EQ(attribute(nullptr, "x"), nullptr);
    EXPECT_EQ(attribute(makeTextNode("t"), "x"), nullptr);

    EXPECT_EQ(attribute(findNode(doc, "c"), "id")->value, u"deep");
    EXPECT_EQ(findNode(doc, "z"), nullptr);
    EXPECT_EQ(findNode(doc, u"")->getText(), u"t");
}

TEST(XmlQuery, SerialiserWritesAndParsesBack)
{
    EXPECT_EQ(found(parse("<a x=\"1\" y=\"\">t&amp;u</a>")), "<a x=\"1\" y>t&amp;u</a>");
    EXPECT_EQ(entityText(u"<>&'\"\u00E9z"), u"&lt;&gt;&amp;&apos;&quot;\u00E9z");
    EXPECT_EQ(Tovra::ExtLib::ucs2ToUtf8(text(parse("<a/><b/>"), true)), "<a/><b/>");
    EXPECT_EQ(Tovra::ExtLib::ucs2ToUtf8(text(parse("<a/><b/>"), false)), "<a/>");

    const char* documents[] = {
        "<doc a=\"&lt;&amp;&quot;&apos;\" b='\xC3\xA9'><x>1 &lt; 2</x><y/>tail &gt; <z q=\"v\">\xE2\x98\x83</z></doc>",
        "<r><![CDATA[<not> & markup]]><e k=\"v\"><f/><f/></e></r>",
    };
    for (const char* xml : documents) {
        SCOPED_TRACE(xml);
        const auto tree = parse(xml);
        const std::string written = Tovra::ExtLib::ucs2ToUtf8(text(tree, true));
        const auto again = parse(written);
        EXPECT_EQ(XmlTest::shape(again), XmlTest::shape(tree));
        if (XmlTest::haveTool("xmllint")) {
            XmlTest::TempFolder folder;
            folder.write("out.xml", written);
            EXPECT_EQ(XmlTest::run("xmllint --noout '" + (folder.path() / "out.xml").string() + "' 2>/dev/null"), 0)
                << written;
        }
    }
}
