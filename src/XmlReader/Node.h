// The XML tree: elements, text and attributes, immutable once built and
// linked through shared pointers (first child, next sibling, next attribute).
#pragma once

#include <memory>
#include <string>

namespace Tovra::Xml {

struct Attribute;

class Node {
public:
    explicit Node(const std::shared_ptr<Node>& next);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Releases the following siblings one after the other, not recursively.
    virtual ~Node();

    virtual const std::u16string& getName() const = 0;
    virtual const std::u16string& getText() const = 0;
    virtual const std::shared_ptr<Node>& getChildren() const = 0;
    virtual const std::shared_ptr<Attribute>& getAttributes() const = 0;

    std::shared_ptr<Node> mNext;

protected:
    // Hands over the first child so that a release does not recurse.
    virtual std::shared_ptr<Node> takeChildren() { return nullptr; }

    // Releases a chain and everything below it without recursion.
    static void releaseChain(std::shared_ptr<Node>&& head) noexcept;
};

class TreeNode : public Node {
public:
    TreeNode(const std::u16string& name, const std::shared_ptr<Attribute>& attributes,
             const std::shared_ptr<Node>& children, const std::shared_ptr<Node>& next);
    ~TreeNode() override;

    const std::u16string& getName() const override { return mName; }
    const std::u16string& getText() const override;
    const std::shared_ptr<Node>& getChildren() const override { return mChildren; }
    const std::shared_ptr<Attribute>& getAttributes() const override { return mAttributes; }

private:
    std::shared_ptr<Node> takeChildren() override { return std::move(mChildren); }

    std::u16string mName;
    std::shared_ptr<Attribute> mAttributes;
    std::shared_ptr<Node> mChildren;
};

class TextNode : public Node {
public:
    TextNode(const std::u16string& text, const std::shared_ptr<Node>& next);
    ~TextNode() override;

    const std::u16string& getName() const override;
    const std::u16string& getText() const override { return mText; }
    const std::shared_ptr<Node>& getChildren() const override;
    const std::shared_ptr<Attribute>& getAttributes() const override;

private:
    std::u16string mText;
};

struct Attribute {
    Attribute(const std::u16string& attributeName, const std::u16string& attributeValue,
              const std::shared_ptr<Attribute>& nextAttribute);
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    // Releases the following attributes in a loop.
    ~Attribute();

    std::u16string name;
    std::u16string value;
    std::shared_ptr<Attribute> next;
};

// A text node of the 7-bit text (other bytes become U+FFFD); null without text.
std::shared_ptr<Node> makeTextNode(const char* text = nullptr);

} // namespace Tovra::Xml
