#include "Gui/Events/KeyboardAccelerator.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "XmlReader/Query.h"

#include <cstdlib>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::KeyboardAccelerator";

} // namespace

KeyboardAccelerator::KeyboardAccelerator()
{
    Core::TraceScope scope(kClass, "constructor (default)");
}

KeyboardAccelerator::KeyboardAccelerator(const KeyboardAccelerator& other)
    : character(other.character), scanCode(other.scanCode), modifiers(other.modifiers), command(other.command)
{
    Core::TraceScope scope(kClass, "constructor (copy)");
}

KeyboardAccelerator& KeyboardAccelerator::operator=(const KeyboardAccelerator& other)
{
    Core::TraceScope scope(kClass, "operator=");
    character = other.character;
    scanCode = other.scanCode;
    modifiers = other.modifiers;
    command = other.command;
    return *this;
}

KeyboardAccelerator::KeyboardAccelerator(const std::shared_ptr<Xml::Node>& element)
{
    Core::TraceScope scope(kClass, "constructor (xml)");
    if (const auto action = Xml::attribute(element, "action"))
        command = action->value;
    const auto key = Xml::attribute(element, "key");
    if (!key)
        return;
    const std::u16string keys = key->value + u'-';
    std::size_t start = 0;
    for (std::size_t dash = keys.find(u'-'); dash != std::u16string::npos; dash = keys.find(u'-', start)) {
        const std::u16string token = keys.substr(start, dash - start);
        start = dash + 1;
        if (token == u"ctrl") {
            modifiers |= 0x02;
        } else if (token == u"alt") {
            modifiers |= 0x01;
        } else if (token == u"shift") {
            modifiers |= 0x04;
        } else if (token.size() <= 1) {
            character = token.empty() ? 0 : ExtLib::ucs2UpperChar(token[0]);
        } else if (token[0] == u'f') {
            const std::string digits = ExtLib::ucs2ToNarrow(token.substr(1), '?');
            const long n = std::strtol(digits.c_str(), nullptr, 10);
            scanCode = static_cast<std::uint8_t>(n >= 11 ? n + 76 : n + 58);
        } else {
            character = ExtLib::ucs2UpperChar(token[0]);
        }
    }
}

} // namespace Tovra::Gui
