#include "Gui/Components/XmlFactory.h"

#include "Core/Trace.h"
#include "Gui/Events/XmlEvent.h"
#include "XmlReader/XmlError.h"

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::XmlFactory";

std::u16string wide(const char* name)
{
    std::u16string text;
    for (const char* p = name; *p; ++p)
        text.push_back(static_cast<unsigned char>(*p) < 0x80 ? char16_t(*p) : char16_t(0xFFFD));
    return text;
}

std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

XmlFactoryRegistry& registryWithButton()
{
    static XmlFactoryRegistry registry;
    return registry;
}

} // namespace

XmlFactoryRegistry& xmlFactoryRegistry()
{
    static XmlFactoryRegistry& registry = []() -> XmlFactoryRegistry& {
        XmlFactory<Button>::instance();
        return registryWithButton();
    }();
    return registry;
}

void registerFactory(XmlFactoryRegistry& registry, const char* name, XmlFactoryBase* factory)
{
    registry.emplace(wide(name), factory);
}

Component* XmlFactory<Component>::create(const XmlFactoryRegistry& registry, const std::shared_ptr<Xml::Node>& element)
{
    Core::TraceScope scope(kClass, "create");
    const auto it = registry.find(element->getName());
    if (it == registry.end())
        Xml::Reader::raiseXmlError(TOVRA_HERE, "Unknown component: <" + narrow(element->getName()) + ">", 0);
    std::unique_ptr<Component> component(it->second->newComponent());
    construct(registry, *component, element);
    return component.release();
}

void XmlFactory<Component>::construct(const XmlFactoryRegistry&, Component& component,
                                      const std::shared_ptr<Xml::Node>& element)
{
    Core::TraceScope scope(kClass, "construct");
    component.handleEvent(XmlNodeEvent(element));
    for (std::shared_ptr<Xml::Attribute> a = element->getAttributes(); a; a = a->next)
        component.handleEvent(XmlAttrEvent(a));
    for (std::shared_ptr<Xml::Node> child = element->getChildren(); child; child = child->mNext) {
        if (!child->getText().empty())
            component.handleEvent(XmlTextEvent(child));
        else
            component.handleEvent(XmlNodeEvent(child));
    }
}

XmlFactory<Button>::XmlFactory(const char* name)
{
    registerFactory(registryWithButton(), name, this);
}

Component* XmlFactory<Button>::newComponent()
{
    return new Button(u"", nullptr, nullptr, true, true);
}

XmlFactory<Button>& XmlFactory<Button>::instance()
{
    static XmlFactory<Button> factory("button");
    return factory;
}

} // namespace Tovra::Gui
