/*
 * Tests the XML tree and its error type apart from the parser, on nodes linked by hand. A node
 * owns its first child and its next sibling through shared pointers, and an element also owns the
 * first of its attributes, which form a chain of their own. No owning link leads back to the
 * parent, so what hangs on a kept node lives on while the tree above it goes.
 */
#include "XmlReader/Node.h"
#include "XmlReader/XmlError.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tovra::Xml;

TEST(XmlNode, AccessorsOfTextAndElements)
{
    auto text = std::make_shared<TextNode>(u"t", nullptr);
    EXPECT_TRUE(text->getName().empty());
    EXPECT_EQ(text->getChildren(), nullptr);
    EXPECT_EQ(text->getAttributes(), nullptr);

    auto attributes = std::make_shared<Attribute>(u"x", u"1", std::make_shared<Attribute>(u"y", u"2", nullptr));
    auto element = std::make_shared<TreeNode>(u"A", attributes, text, nullptr);
    EXPECT_EQ(element->getName(), u"A");
    EXPECT_TRUE(element->getText().empty()); // the text is in the child
    EXPECT_EQ(element->getAttributes()->name, u"x");
    EXPECT_EQ(element->getAttributes()->next->name, u"y");

    auto bare = std::make_shared<TreeNode>(u"b", nullptr, nullptr, nullptr);
    EXPECT_EQ(bare->getAttributes(), nullptr);
    EXPECT_EQ(bare->getChildren(), nullptr);
}

TEST(XmlNode, MakeTextNode)
{
    EXPECT_EQ(makeTextNode(), nullptr);
    // 0xE9 alone is not valid UTF-8, so it turns into U+FFFD and the text before it stays.
    auto node = makeTextNode("ok\xE9");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getText(), u"ok\uFFFD");
    EXPECT_TRUE(node->getName().empty());
    EXPECT_EQ(node->mNext, nullptr);
    EXPECT_EQ(node->getChildren(), nullptr);
}

TEST(XmlNode, InnerPointerKeepsItsPartAlive)
{
    std::shared_ptr<Node> inner;
    std::weak_ptr<Node> root;
    {
        auto second = std::make_shared<TreeNode>(u"c", nullptr, nullptr, nullptr);
        auto first = std::make_shared<TreeNode>(u"b", nullptr, std::make_shared<TextNode>(u"t", nullptr), second);
        auto top = std::make_shared<TreeNode>(u"a", nullptr, first, nullptr);
        root = top;
        inner = first;
    }
    // Only inner is left here: a is released, while b still holds its text and its sibling c.
    EXPECT_TRUE(root.expired());
    EXPECT_EQ(inner->getChildren()->getText(), u"t");
    EXPECT_EQ(inner->mNext->getName(), u"c");
}

// A million siblings and a hundred thousand levels are released without
// recursion (a recursive release overflows the stack here).
TEST(XmlNode, LongChainsAndDeepTreesReleaseIteratively)
{
    std::shared_ptr<Node> chain;
    for (int i = 0; i < 1000000; ++i)
        chain = std::make_shared<TreeNode>(u"s", nullptr, nullptr, chain);
    chain.reset();

    std::shared_ptr<Node> deep;
    // Each level also carries a text sibling, so the release has to follow both links of a node.
    for (int i = 0; i < 100000; ++i)
        deep = std::make_shared<TreeNode>(u"d", nullptr, deep, std::make_shared<TextNode>(u"x", nullptr));
    deep.reset();

    std::shared_ptr<Attribute> attributes;
    for (int i = 0; i < 1000000; ++i)
        attributes = std::make_shared<Attribute>(u"a", u"v", attributes);
    attributes.reset();
    SUCCEED();
}

TEST(XmlError, DescribesMessageAndLine)
{
    const Tovra::Xml::Reader::XmlError withLine(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("Bad"), 12);
    std::ostringstream out;
    withLine.describe(out);
    // Only the beginning is compared, since what follows "Generated at" depends on the place in
    // the source.
    EXPECT_EQ(out.str().rfind("An XML error occurred\nBad\nXML source line: 12\nGenerated at ", 0), 0u) << out.str();
    EXPECT_EQ(withLine.getLine(), 12);

    const Tovra::Xml::Reader::XmlError noLine(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("Bad"), 0);
    std::ostringstream plain;
    noLine.describe(plain);
    EXPECT_EQ(plain.str().rfind("An XML error occurred\nBad\nGenerated at ", 0), 0u) << plain.str();
}
