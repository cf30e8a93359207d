#include "XmlReader/Node.h"

#include "Core/Ucs2.h"

#include <utility>
#include <vector>

namespace Tovra::Xml {

namespace {

const std::u16string& emptyString()
{
    static const std::u16string empty;
    return empty;
}

} // namespace

Node::Node(const std::shared_ptr<Node>& next) : mNext(next) {}

Node::~Node()
{
    releaseChain(std::move(mNext));
}

void Node::releaseChain(std::shared_ptr<Node>&& head) noexcept
{
    if (!head)
        return;
    std::vector<std::shared_ptr<Node>> pending;
    try {
        pending.push_back(std::move(head));
    } catch (...) {
        return; // head is still ours: released the ordinary way
    }
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            // Last owner: unlink before the node goes, so its destructor
            // finds nothing to release.
            try {
                std::shared_ptr<Node> next = std::move(node->mNext);
                if (next)
                    pending.push_back(std::move(next));
                std::shared_ptr<Node> children = node->takeChildren();
                if (children)
                    pending.push_back(std::move(children));
            } catch (...) {
            }
        }
    }
}

TreeNode::TreeNode(const std::u16string& name, const std::shared_ptr<Attribute>& attributes,
                   const std::shared_ptr<Node>& children, const std::shared_ptr<Node>& next)
    : Node(next), mName(name), mAttributes(attributes), mChildren(children)
{
}

TreeNode::~TreeNode()
{
    releaseChain(std::move(mChildren));
    mAttributes.reset();
}

const std::u16string& TreeNode::getText() const
{
    return emptyString();
}

TextNode::TextNode(const std::u16string& text, const std::shared_ptr<Node>& next) : Node(next), mText(text) {}

TextNode::~TextNode() = default;

const std::u16string& TextNode::getName() const
{
    return emptyString();
}

const std::shared_ptr<Node>& TextNode::getChildren() const
{
    static const std::shared_ptr<Node> none;
    return none;
}

const std::shared_ptr<Attribute>& TextNode::getAttributes() const
{
    static const std::shared_ptr<Attribute> none;
    return none;
}

Attribute::Attribute(const std::u16string& attributeName, const std::u16string& attributeValue,
                     const std::shared_ptr<Attribute>& nextAttribute)
    : name(attributeName), value(attributeValue), next(nextAttribute)
{
}

Attribute::~Attribute()
{
    std::shared_ptr<Attribute> rest = std::move(next);
    while (rest && rest.use_count() == 1) {
        std::shared_ptr<Attribute> after = std::move(rest->next);
        rest = std::move(after);
    }
}

std::shared_ptr<Node> makeTextNode(const char* text)
{
    if (!text)
        return nullptr;
    return std::make_shared<TextNode>(ExtLib::narrowToUcs2(text, ExtLib::kUcs2Replacement), nullptr);
}

} // namespace Tovra::Xml
