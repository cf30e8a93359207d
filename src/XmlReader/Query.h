// Read-only queries over the node tree: attributes by name, nodes by a small
// path language with attribute predicates, elements by name, and the tree
// written back as XML text.
#pragma once

#include "XmlReader/Node.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Tovra::Xml {

std::shared_ptr<Attribute> attribute(const std::shared_ptr<Node>& node, const std::u16string& name);
std::shared_ptr<Attribute> attribute(const std::shared_ptr<Node>& node, const char* name);

// Steps separated by "/", each a tag ("*", "text()" or a name) with an
// optional "[@name='value' ...]"; the first step is looked for among the node
// and its following siblings.
std::shared_ptr<Node> find(std::shared_ptr<Node> node, const std::u16string& pattern);
std::shared_ptr<Node> find(std::shared_ptr<Node> node, const char* pattern);
// Moves the cursor to the first node from it on that matches; false with a
// null cursor when none does.
bool find(std::shared_ptr<Node>& cursor, const std::u16string& tag, const std::shared_ptr<Attribute>& predicates);

// The first node of that name in document order, however deep.
std::shared_ptr<Node> findNode(std::shared_ptr<Node> node, const std::u16string& name);
std::shared_ptr<Node> findNode(std::shared_ptr<Node> node, const char* name);

void nextSubPattern(const std::u16string& pattern, std::size_t& position, std::u16string& step);
void buildAttributes(const std::u16string& step, std::size_t start, std::shared_ptr<Attribute>& predicates);

// The node, and its following siblings when withSiblings, as XML text.
std::u16string text(std::shared_ptr<Node> node, bool withSiblings);
std::u16string entityText(const std::u16string& text);

} // namespace Tovra::Xml
