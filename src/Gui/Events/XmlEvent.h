// The events that hand a component the parts of its XML element.
#pragma once

#include "Gui/Events/Event.h"
#include "XmlReader/Node.h"

#include <memory>

namespace Tovra::Gui {

namespace EventId {
inline constexpr std::uint32_t kXmlNode = 0x60000;
inline constexpr std::uint32_t kXmlAttr = 0x60001;
inline constexpr std::uint32_t kXmlText = 0x60002;
} // namespace EventId

class XmlNodeEvent : public ClonableEvent<XmlNodeEvent> {
public:
    explicit XmlNodeEvent(std::shared_ptr<Xml::Node> node) : ClonableEvent(EventId::kXmlNode), node(std::move(node)) {}
    std::shared_ptr<Xml::Node> node;
};

class XmlAttrEvent : public ClonableEvent<XmlAttrEvent> {
public:
    explicit XmlAttrEvent(std::shared_ptr<Xml::Attribute> attribute)
        : ClonableEvent(EventId::kXmlAttr), attribute(std::move(attribute))
    {
    }
    std::shared_ptr<Xml::Attribute> attribute;
};

class XmlTextEvent : public ClonableEvent<XmlTextEvent> {
public:
    explicit XmlTextEvent(std::shared_ptr<Xml::Node> node) : ClonableEvent(EventId::kXmlText), node(std::move(node)) {}
    std::shared_ptr<Xml::Node> node;
};

} // namespace Tovra::Gui
