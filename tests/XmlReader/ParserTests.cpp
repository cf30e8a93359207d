/*
 * Runs the XML parser over small inputs and compares the tree, or the error's message and line,
 * with what is expected. Many cases go through parseBytes, whose result is the tree's shape on
 * success and the message on failure. Its second argument chooses between a document, which needs
 * one root element, and a fragment; an optional folder is the place entity files may come from.
 * Where xmllint is installed it gives a second verdict on the marked rows, and without it that
 * check is left out. Input files lie in temporary folders that each test makes for itself.
 */
#include "XmlTestSupport.h"

#include "XmlReader/Query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Tovra::Xml;
using XmlTest::parseBytes;

namespace {

// xmllint's verdict on the bytes as a file, or -1 without the tool.
int xmllintAccepts(const std::string& bytes)
{
    // The answer is 1, 0 or -1, so a caller has to rule out -1 before comparing; taken as a truth
    // value, a missing tool would count as accepted.
    if (!XmlTest::haveTool("xmllint"))
        return -1;
    XmlTest::TempFolder folder;
    folder.write("doc.xml", bytes);
    return XmlTest::run("xmllint --noout --nonet '" + (folder.path() / "doc.xml").string() + "' 2>/dev/null") == 0;
}

// A shape writes an element as name{attributes}(children), leaves out the parts it lacks, quotes
// text and puts a space between siblings. An element a with the attribute b=1, an empty child c
// and the text x gives a{b=1}(c "x").
struct Good {
    const char* xml;
    const char* shape;
    bool lint; // xmllint reads the document the same way
};

// Text of nothing but whitespace is dropped, but beside other characters it stays whole: two
// spaces, an instruction and two more spaces before "two" give four spaces. Comments and
// instructions do not split a text, while a CDATA section makes a node of its own, even when
// empty. In text \r\n and \r become \n; attribute values and CDATA keep them as they are.
const Good kGood[] = {
    {"<a>\n  <b/>\n</a>", "a(b)", true},
    {"<a> x </a>", "a(\" x \")", true},
    {"<a>1&lt;2&#65;&#x42;</a>", "a(\"1<2AB\")", true},
    {"<a>p<![CDATA[<q>]]>r</a>", "a(\"p\" \"<q>\" \"r\")", true},
    {"<a><![CDATA[]]></a>", "a(\"\")", true},
    {"<a b=\"1\" b='2'/>", "a{b=1,b=2}", false}, // duplicates are kept
    {"<a>x\r\ny\rz</a>", "a(\"x\ny\nz\")", true},
    {"<a v='x\r\ny'/>", "a{v=x\r\ny}", false},
    {"<a><![CDATA[x\r\ny]]></a>", "a(\"x\r\ny\")", false},
    {"<?xml version='1.0'?>\n<!-- c -->\n<a k='&amp;&quot;'/>\n<?after?>", "a{k=&\"}", true},
    {"<a>x<!-- c -->y</a>", "a(\"xy\")", true},
    {"<a><?pi data?>tail</a>", "a(\"tail\")", true},
    {"<a>one<?p?>two</a>", "a(\"onetwo\")", true},
    {"<a>  <?p?>  two</a>", "a(\"    two\")", true},
    {"<a>&#65536;</a>", "", false}, // refused below
};

} // namespace

TEST(XmlParser, DocumentsParseToTheirTrees)
{
    for (const Good& c : kGood) {
        // An empty shape marks a row that is not run here.
        if (!*c.shape)
            continue;
        SCOPED_TRACE(c.xml);
        const auto outcome = parseBytes(c.xml, true);
        EXPECT_TRUE(outcome.ok) << outcome.result;
        EXPECT_EQ(outcome.result, c.shape);
        if (c.lint) {
            const int lint = xmllintAccepts(c.xml);
            if (lint >= 0) {
                EXPECT_EQ(lint, 1) << "xmllint refuses it";
            }
        }
    }
}

TEST(XmlParser, FragmentsKeepEveryTopLevelNode)
{
    // A fragment may have several nodes at the top, text among them. The same input read as a
    // document is refused for lack of a root.
    EXPECT_EQ(parseBytes("<a>text</a>tail", false).result, "a(\"text\") \"tail\"");
    EXPECT_EQ(parseBytes("<?p?>text after", false).result, "\"text after\"");
    EXPECT_EQ(parseBytes("<?p?>  <?q?>  ", false).result, ""); // whitespace before markup or the end
    EXPECT_EQ(parseBytes("", false).result, "");

    Parser parser;
    std::shared_ptr<Node> nodes;
    parser.parseFragment(nodes, "<x/><y/>");
    EXPECT_EQ(XmlTest::shape(nodes), "x y");
}

TEST(XmlParser, BadDocumentsGiveTheirMessageAndLine)
{
    struct Bad {
        const char* xml;
        const char* message;
        int line;
        bool lint; // xmllint refuses it too
    };
    const Bad cases[] = {
        {"<a v='&#0;'/>", "Invalid entity value (or '&' used where '&amp;' is required)", 1, true},
        {"<a v='&#65536;'/>", "Invalid entity value (or '&' used where '&amp;' is required)", 1, false},
        {"<a v='&#x10000;'/>", "Invalid entity value (or '&' used where '&amp;' is required)", 1, false},
        {"<a v='&#99999999999;'/>", "Invalid entity value (or '&' used where '&amp;' is required)", 1, true},
        {"<a v='&#X41;'/>", "Invalid entity value (or '&' used where '&amp;' is required)", 1, true},
        {"<a>&#65536; </a>", "Invalid entity value (or '&' used where '&amp;' is required)", 1, false},
        {"<a b = \"1\"/>", "Attribute values must be quoted", 1, false},
        {"<a b=1/>", "Attribute values must be quoted", 1, true},
        {"<a b=\"1\"c=\"2\"/>", "Invalid character following attribute value", 1, true},
        {"<a></b>", "Mismatched tags: found </b> expected </a>", 1, true},
        {"\n</b>", "Mismatched tags: found </b> expected </>", 2, true},
        {"<a>\n", "Missing </a> tag", 2, true},
        {"</a/>", "The tag construct </a/> is invalid", 1, true},
        {"<a>text</a>tail", "Document has no root node", 0, true},
        {"<a/><b/>", "Document has no root node", 0, true},
        {"just text", "Document has no root node", 0, true},
        {"", "Empty document file", 0, true},
        {"<?xml version='1.0'?>\n<!-- only -->\n", "Empty document file", 0, true},
        {"<r>\n<!DOCTYPE r [ ]></r>",
         "Illegal placement of directive: <!DOCTYPE> may not appear inside the document root", 2, true},
        {"<!ELEMENT r>\n<r/>", "Illegal placement of directive: <!ELEMENT> must appear within a <!DOCTYPE> section", 1,
         true},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><r/>",
         "Illegal/unsupported DOCTYPE format: expected '<!DOCTYPE name [ ... ]>'", 1, false},
        {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>", "Illegal/unsupported DOCTYPE format: expected '<!DOCTYPE name [ ... ]>'", 1,
         false},
        {"<!DOCTYPE r [ <!ELEMENT r ANY> ]><r/>", "<!ELEMENT> is not a supported markup declaration", 1, false},
        {"<!DOCTYPE r [ x ]><r/>",
         "Only markup declarations are allowed in this context (one of <!ELEMENT>, <!ATTLIST>, <!ENTITY> or "
         "<!NOTATION>)",
         1, true},
        {"<!DOCTYPE r [ <!ENTITY> ]><r/>", "Missing entity name", 1, true},
        {"<!DOCTYPE r [ <!ENTITY e PUBLIC 'x'> ]><r/>",
         "Only entity declarations of the form '<!ENTITY name SYSTEM \"file\">' are supported", 1, true},
        {"<!DOCTYPE r [ <!ENTITY e SYSTEM x> ]><r/>", "Entity file name must be quoted", 1, true},
        {"<!DOCTYPE r [ <!ENTITY e SYSTEM\n''> ]><r/>", "Invalid entity filename", 2, false},
        {"<!DOCTYPE r [ <!ENTITY e SYSTEM 'x' ]><r/>", "Badly formed <!ENTITY> directive: '>' missing", 1, true},
        {"<!DOCTYPE r [ <!ENTITY e SYSTEM '/etc/passwd'> ]><r>&e;</r>",
         "The external entity file '/etc/passwd' is not allowed", 1, false},
        {"<a><![CDATX[x]]></a>", "Invalid construct: only 'CDATA[' may follow '<!['", 1, true},
        {"<a>\n<![CDATA[x\n", "Unterminated CDATA", 2, true},
        {"<a>\n<!-x--></a>", "Invalid comment", 2, true},
        {"<a>\n<!-- never\n", "Unterminated comment", 2, true},
        {"<!--a--b-->", "Double hyphens (--) are not allowed in comments", 1, true},
        {"<!-- one\ntwo\n-->\n<a>&bad;</a>", "Invalid entity value (or '&' used where '&amp;' is required)", 4, true},
        {"<a>\n<?p never", "Unterminated processing instruction", 2, true},
        {"< a/>", "Invalid tag name (or '<' used where '&lt;' is required)", 1, true},
        {"<a/ >", "Invalid tag name (or '<' used where '&lt;' is required)", 1, true},
        {"<! x>", "Invalid directive name (or '<' used where '&lt;' is required)", 1, true},
        {"<a =\"1\"/>", "Invalid attribute name", 1, true},
        {"<a b=\"1\n/>", "Unterminated attribute value (end quote required)", 1, true},
        {"<a>&#65</a>", "Unexpected end-of-input", 1, true},
        {"<a", "Unexpected end-of-input", 1, true},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto outcome = parseBytes(c.xml, true);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.result, c.message);
        EXPECT_EQ(outcome.line, c.line);
        if (c.lint) {
            const int lint = xmllintAccepts(c.xml);
            if (lint >= 0) {
                EXPECT_EQ(lint, 0) << "xmllint accepts it";
            }
        }
    }
}

TEST(XmlParser, IconvEncodingsParseToTheSameTree)
{
    if (!XmlTest::haveTool("iconv"))
        GTEST_SKIP() << "iconv is not installed";
    struct Case {
        const char* encoding; // for iconv
        const char* declared; // in the declaration, empty for none
        // Latin-1 and windows-1252 have no U+2603 and iconv would fail on it, so their rows use an
        // accented letter instead.
        bool snowman;         // the text holds U+2603
        bool lint = true;     // xmllint reads it (not UTF-32)
    };
    // For plain UTF-16 and UTF-32 iconv writes a byte order mark, for the LE and BE forms none. In
    // those rows the byte order has to be told from the first characters of the declaration.
    const Case cases[] = {
        {"UTF-8", "", true},
        {"UTF-8", "UTF-8", true},
        {"UTF-16", "", true},
        {"UTF-16LE", "UTF-16", true},
        {"UTF-16BE", "UTF-16", true},
        {"UTF-32", "", true, false},
        {"UTF-32LE", "UTF-32", true, false},
        {"UTF-32BE", "UTF-32", true, false},
        {"ISO-8859-1", "ISO-8859-1", false},
        {"WINDOWS-1252", "windows-1252", false},
    };
    XmlTest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " declared " + c.declared);
        std::string declaration = "<?xml version=\"1.0\"";
        if (*c.declared)
            declaration += std::string(" encoding=\"") + c.declared + "\"";
        declaration += "?>\n";
        const std::string text = c.snowman ? "na\xC3\xAFve \xE2\x98\x83" : "na\xC3\xAFve \xC3\xA9";
        const std::string utf8 = declaration + "<doc a=\"\xC3\xA9\">" + text + "<e/></doc>\n";
        folder.write("in.xml", utf8);
        const auto in = (folder.path() / "in.xml").string();
        const auto out = (folder.path() / "out.xml").string();
        ASSERT_EQ(XmlTest::run("iconv -f UTF-8 -t " + std::string(c.encoding) + " '" + in + "' > '" + out + "'"), 0);
        // Binary, since a line-end conversion would break the two-byte and four-byte units.
        std::ifstream stream(out, std::ios::binary);
        ASSERT_TRUE(stream);
        auto translator = makeTranslator(stream);
        Parser parser;
        std::shared_ptr<Node> root;
        parser.parseDocument(root, translator);
        // The shape is UTF-8 whatever the input was, so one expectation serves all encodings.
        EXPECT_EQ(XmlTest::shape(root), "doc{a=\xC3\xA9}(\"" + text + "\" e)");
        if (c.lint && XmlTest::haveTool("xmllint")) {
            EXPECT_EQ(XmlTest::run("xmllint --noout '" + out + "' 2>/dev/null"), 0);
        }
    }
}

TEST(XmlParser, ExternalEntitiesBelowTheFolder)
{
    XmlTest::TempFolder folder;
    folder.write("e.xml", "<item k=\"v\"><sub/></item>");
    // An entity file may begin with an XML declaration of its own, which leaves no trace in the
    // tree.
    folder.write("sub/f.xml", "<?xml version='1.0'?>\n<f/>");
    const auto& base = folder.path();

    // File names count from the folder. An entity's nodes take their place among the siblings, and
    // it may be used again, as e is here.
    const auto good = parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'e.xml'> <!ENTITY f SYSTEM \"sub/f.xml\"> ]>"
                                 "<r>&e;x&f;&e;</r>",
                                 true, &base);
    EXPECT_TRUE(good.ok) << good.result;
    EXPECT_EQ(good.result, "r(item{k=v}(sub) \"x\" f item{k=v}(sub))");

    // The first declaration wins; the second file is still read.
    folder.write("other.xml", "<other/>");
    EXPECT_EQ(
        parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'e.xml'> <!ENTITY e SYSTEM 'other.xml'> ]><r>&e;</r>", true, &base)
            .result,
        "r(item{k=v}(sub))");
    // Files are read at the declaration, not at the first use: nothing refers to e here, and the
    // missing file still fails.
    EXPECT_EQ(
        parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'e.xml'> <!ENTITY e SYSTEM 'missing.xml'> ]><r/>", true, &base)
            .result,
        "Unable to open the external entity file 'missing.xml'");

    // Entities are not expanded in attribute values, and an undeclared one is refused.
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'e.xml'> ]><r a='&e;'/>", true, &base).result,
              "Invalid entity value (or '&' used where '&amp;' is required)");
    EXPECT_EQ(parseBytes("<r>&nope;</r>", true, &base).result,
              "Invalid entity value (or '&' used where '&amp;' is required)");

    // Errors inside an entity file carry that file's line.
    folder.write("bad.xml", "<x>\n\n</y>");
    const auto bad = parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'bad.xml'> ]><r/>", true, &base);
    EXPECT_EQ(bad.result, "Mismatched tags: found </y> expected </x>");
    EXPECT_EQ(bad.line, 3);
}

TEST(XmlParser, EntityFilesOutsideTheFolderAreRefused)
{
    XmlTest::TempFolder outside;
    outside.write("secret.xml", "<secret/>");
    XmlTest::TempFolder folder;
    folder.write("in/e.xml", "<e/>");
    // The link lies in the folder but its target does not, so a look at the name alone would let
    // it through.
    std::filesystem::create_symlink(outside.path() / "secret.xml", folder.path() / "link.xml");
    const auto& base = folder.path();

    // The second name climbs out through the parent that the two temporary folders share. The
    // third would stay inside and names no existing file, yet the message is "not allowed" and not
    // "Unable to open": the two dots are enough for the refusal.
    const std::string refusedNames[] = {(outside.path() / "secret.xml").string(),
                                        "../" + outside.path().filename().string() + "/secret.xml", "in/../e.xml",
                                        "link.xml", "/etc/passwd"};
    for (const std::string& name : refusedNames) {
        SCOPED_TRACE(name);
        const auto outcome = parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM '" + name + "'> ]><r>&e;</r>", true, &base);
        EXPECT_EQ(outcome.result, "The external entity file '" + name + "' is not allowed");
    }
    // Without a folder no file is read, not even one that lies right here.
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'in/e.xml'> ]><r/>", true).result,
              "The external entity file 'in/e.xml' is not allowed");
    // With the folder given, the same name is read, so the refusal just before came from the
    // missing folder alone.
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'in/e.xml'> ]><r>&e;</r>", true, &base).result, "r(e)");
}

TEST(XmlParser, HostileEntitiesAreRefused)
{
    XmlTest::TempFolder folder;
    const auto& base = folder.path();
    // A file that names itself, and two that name each other.
    folder.write("self.xml", "<!DOCTYPE s [ <!ENTITY s SYSTEM 'self.xml'> ]><s>&s;</s>");
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'self.xml'> ]><r>&e;</r>", true, &base).result,
              "The external entity 's' includes itself");
    folder.write("a.xml", "<!DOCTYPE a [ <!ENTITY b SYSTEM 'b.xml'> ]><a>&b;</a>");
    folder.write("b.xml", "<!DOCTYPE b [ <!ENTITY a SYSTEM 'a.xml'> ]><b>&a;</b>");
    // e has a.xml open when b.xml names it again as entity a. The error speaks of a, so the loop
    // is noticed by file; going by entity names, a would still be new at this point.
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'a.xml'> ]><r>&e;</r>", true, &base).result,
              "The external entity 'a' includes itself");

    // Each level names the one below twice: ten levels are refused, three
    // are read with the lists shared.
    folder.write("d0.xml", "<leaf/>");
    // Each level refers four times to the one below, twice by each name, so the output grows
    // fourfold per level while the nesting grows by one.
    for (int level = 1; level <= 10; ++level) {
        const std::string below = "d" + std::to_string(level - 1) + ".xml";
        folder.write("d" + std::to_string(level) + ".xml", "<!DOCTYPE d [ <!ENTITY x SYSTEM '" + below +
                                                               "'> <!ENTITY y SYSTEM '" + below +
                                                               "'> ]><d>&x;&y;&x;&y;</d>");
    }
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'd10.xml'> ]><r>&e;</r>", true, &base).result,
              "External entities nested too deeply");
    const auto three = parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'd3.xml'> ]><r>&e;</r>", true, &base);
    EXPECT_TRUE(three.ok) << three.result;
    std::size_t leaves = 0;
    for (auto at = three.result.find("leaf"); at != std::string::npos; at = three.result.find("leaf", at + 1))
        ++leaves;
    // Four references on each of three levels: 4 * 4 * 4 = 64.
    EXPECT_EQ(leaves, 64u);
    // Wide and shallow: more files than one document may open.
    std::string many = "<!DOCTYPE r [";
    // The <= gives one declaration more than the limit. All of them name d0.xml and none is used,
    // so the limit counts declarations and not different files.
    for (int i = 0; i <= Parser::kMaxEntityFiles; ++i)
        many += " <!ENTITY e" + std::to_string(i) + " SYSTEM 'd0.xml'>";
    EXPECT_EQ(parseBytes(many + " ]><r/>", true, &base).result, "Too many external entity files");
}

TEST(XmlParser, DeepNestingIsRefused)
{
    std::string deep;
    // No end tag follows, so the depth has to be refused before the missing end tags are noticed.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_EQ(parseBytes(deep, true).result, "Elements nested too deeply");

    std::string limit;
    // Exactly kMaxDepth levels are still accepted.
    for (int i = 0; i < Parser::kMaxDepth; ++i)
        limit += "<a>";
    for (int i = 0; i < Parser::kMaxDepth; ++i)
        limit += "</a>";
    EXPECT_TRUE(parseBytes(limit, true).ok);

    // An entity cannot carry the nesting past the bound.
    XmlTest::TempFolder folder;
    const auto& base = folder.path();
    folder.write("deep.xml", limit);
    // The text accepted above now stands inside r, which makes kMaxDepth + 1 levels.
    EXPECT_EQ(parseBytes("<!DOCTYPE r [ <!ENTITY e SYSTEM 'deep.xml'> ]><r>&e;</r>", true, &base).result,
              "Elements nested too deeply");

}

// A million siblings are read and released within bounded memory.
TEST(XmlParser, MillionSiblings)
{
    std::string wide = "<r>";
    for (int i = 0; i < 1000000; ++i)
        wide += "<a/>";
    wide += "</r>";
    auto begin = reinterpret_cast<const std::uint8_t*>(wide.data());
    auto translator = makeTranslator(begin, begin + wide.size());
    Parser parser;
    std::shared_ptr<Node> root;
    parser.parseDocument(root, translator);
    std::size_t count = 0;
    // The loop's own reference moves along the chain and ends with the loop, so it holds no
    // sibling back when root is reset.
    for (auto node = root->getChildren(); node; node = node->mNext)
        ++count;
    EXPECT_EQ(count, 1000000u);
    root.reset(); // released without recursion
}

TEST(XmlParser, ParserIsReusedAndForgetsEntities)
{
    XmlTest::TempFolder folder;
    folder.write("e.xml", "<e/>");
    // The folder stays with the parser from call to call, the entities do not: the second fragment
    // uses e without declaring it and is refused.
    Parser parser(folder.path());
    std::shared_ptr<Node> nodes;
    parser.parseFragment(nodes, "<!DOCTYPE r [ <!ENTITY e SYSTEM 'e.xml'> ]><r>&e;</r>");
    EXPECT_EQ(XmlTest::shape(nodes), "r(e)");
    EXPECT_THROW(parser.parseFragment(nodes, "<r>&e;</r>"), Reader::XmlError);
}
