#include "XmlReader/Query.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "XmlReader/Parser.h"
#include "XmlReader/TranslatorCursor.h"

namespace Tovra::Xml {

namespace {

bool isControl(char16_t unit)
{
    return unit <= 0x1F || (unit >= 0x80 && unit <= 0x9F);
}

// The predicates all hold for the node.
bool satisfies(const std::shared_ptr<Node>& node, const std::shared_ptr<Attribute>& predicates)
{
    for (const Attribute* predicate = predicates.get(); predicate; predicate = predicate->next.get()) {
        const Attribute* found = node->getAttributes().get();
        while (found &&
               (found->name != predicate->name || (!predicate->value.empty() && found->value != predicate->value)))
            found = found->next.get();
        if (!found)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<Attribute> attribute(const std::shared_ptr<Node>& node, const std::u16string& name)
{
    Core::TraceScope trace("Xml::attribute");
    if (!node)
        return nullptr;
    for (auto current = node->getAttributes(); current; current = current->next) {
        if (current->name == name)
            return current;
    }
    return nullptr;
}

std::shared_ptr<Attribute> attribute(const std::shared_ptr<Node>& node, const char* name)
{
    return attribute(node, ExtLib::narrowToUcs2(name, ExtLib::kUcs2Replacement));
}

void nextSubPattern(const std::u16string& pattern, std::size_t& position, std::u16string& step)
{
    Core::TraceScope trace("Xml::nextSubPattern");
    step.clear();
    char16_t quote = 0;
    while (position < pattern.size()) {
        const char16_t unit = pattern[position++];
        if (quote) {
            if (unit == quote)
                quote = 0;
        } else if (unit == u'\'' || unit == u'"') {
            quote = unit;
        } else if (unit == u'/') {
            return;
        }
        step.push_back(unit);
    }
}

void buildAttributes(const std::u16string& step, std::size_t start, std::shared_ptr<Attribute>& predicates)
{
    Core::TraceScope trace("Xml::buildAttributes");
    predicates.reset();
    std::size_t position = start;
    while (position < step.size()) {
        const char16_t unit = step[position++];
        if (unit == u']')
            return;
        if (unit != u'@')
            continue;
        std::u16string name;
        char16_t ended = 0;
        while (position < step.size()) {
            const char16_t c = step[position++];
            if (c == u'=' || c == u']' || isControl(c)) {
                ended = c;
                break;
            }
            name.push_back(c);
        }
        if (ended == u']') {
            predicates = std::make_shared<Attribute>(name, std::u16string(), predicates);
            return;
        }
        std::u16string value;
        if (ended == u'=' && position < step.size()) {
            const char16_t delimiter = step[position++];
            while (position < step.size()) {
                const char16_t c = step[position++];
                if (c == delimiter)
                    break;
                if (c != u'&') {
                    value.push_back(c);
                    continue;
                }
                // A reference, decoded as the parser decodes one in text.
                const std::u16string rest = step.substr(position);
                TranslatorHolder translator = makeTranslator(rest);
                TranslatorCursor cursor(&translator);
                Parser::parseEntity(cursor, value, 0);
                const auto semicolon = step.find(u';', position);
                position = semicolon == std::u16string::npos ? step.size() : semicolon + 1;
            }
        }
        predicates = std::make_shared<Attribute>(name, value, predicates);
    }
}

bool find(std::shared_ptr<Node>& cursor, const std::u16string& tag, const std::shared_ptr<Attribute>& predicates)
{
    Core::TraceScope trace("Xml::find tag");
    enum { AnyNode, TextMode, NameMode } mode = NameMode;
    if (tag == u"*")
        mode = AnyNode;
    else if (tag == u"text()")
        mode = TextMode;
    for (; cursor; cursor = cursor->mNext) {
        switch (mode) {
        case AnyNode:
            if (satisfies(cursor, predicates))
                return true;
            break;
        case TextMode:
            if (!cursor->getText().empty())
                return true;
            break;
        case NameMode:
            if (cursor->getName() == tag && satisfies(cursor, predicates))
                return true;
            break;
        }
    }
    return false;
}

std::shared_ptr<Node> find(std::shared_ptr<Node> node, const std::u16string& pattern)
{
    Core::TraceScope trace("Xml::find");
    if (pattern.empty())
        return nullptr;
    std::size_t position = pattern[0] == u'/' ? 1 : 0;
    std::u16string step;
    for (;;) {
        nextSubPattern(pattern, position, step);
        std::shared_ptr<Attribute> predicates;
        const auto bracket = step.find(u'[');
        if (bracket != std::u16string::npos) {
            buildAttributes(step, bracket + 1, predicates);
            step.resize(bracket);
        }
        if (!find(node, step, predicates))
            return nullptr;
        if (position >= pattern.size())
            return node;
        node = node->getChildren();
    }
}

std::shared_ptr<Node> find(std::shared_ptr<Node> node, const char* pattern)
{
    return find(std::move(node), ExtLib::narrowToUcs2(pattern, ExtLib::kUcs2Replacement));
}

std::shared_ptr<Node> findNode(std::shared_ptr<Node> node, const std::u16string& name)
{
    Core::TraceScope trace("Xml::findNode");
    for (; node; node = node->mNext) {
        if (node->getName() == name)
            return node;
        if (node->getChildren()) {
            if (auto found = findNode(node->getChildren(), name))
                return found;
        }
    }
    return nullptr;
}

std::shared_ptr<Node> findNode(std::shared_ptr<Node> node, const char* name)
{
    return findNode(std::move(node), ExtLib::narrowToUcs2(name, ExtLib::kUcs2Replacement));
}

std::u16string text(std::shared_ptr<Node> node, bool withSiblings)
{
    Core::TraceScope trace("Xml::text");
    std::u16string result;
    for (; node; node = node->mNext) {
        if (!node->getText().empty()) {
            result += entityText(node->getText());
        } else {
            result += u'<';
            result += node->getName();
            for (const Attribute* a = node->getAttributes().get(); a; a = a->next.get()) {
                result += u' ';
                result += a->name;
                if (!a->value.empty()) {
                    result += u"=\"";
                    result += entityText(a->value);
                    result += u'"';
                }
            }
            if (node->getChildren()) {
                result += u'>';
                result += text(node->getChildren(), true);
                result += u"</";
                result += node->getName();
                result += u'>';
            } else {
                result += u"/>";
            }
        }
        if (!withSiblings)
            break;
    }
    return result;
}

std::u16string entityText(const std::u16string& text)
{
    Core::TraceScope trace("Xml::entityText");
    std::u16string result;
    result.reserve(text.size());
    for (const char16_t unit : text) {
        const char16_t* escaped = unit == u'<'    ? u"&lt;"
                                  : unit == u'>'  ? u"&gt;"
                                  : unit == u'&'  ? u"&amp;"
                                  : unit == u'\'' ? u"&apos;"
                                  : unit == u'"'  ? u"&quot;"
                                                  : nullptr;
        if (escaped)
            result += escaped;
        else
            result.push_back(unit);
    }
    return result;
}

} // namespace Tovra::Xml
