// Components built from XML elements: a registry from element names to
// factories, and the element fed to the component as XML events.
#pragma once

#include "Gui/Components/Button.h"

#include <map>
#include <memory>
#include <string>

namespace Tovra::Xml {
class Node;
}

namespace Tovra::Gui {

class XmlFactoryBase {
public:
    virtual ~XmlFactoryBase() = default;
    virtual Component* newComponent() = 0;
};

using XmlFactoryRegistry = std::map<std::u16string, XmlFactoryBase*>;

// The process-wide registry; "button" is registered before first use.
XmlFactoryRegistry& xmlFactoryRegistry();
// An earlier factory of the same name stays.
void registerFactory(XmlFactoryRegistry& registry, const char* name, XmlFactoryBase* factory);

template <class T>
class XmlFactory;

template <>
class XmlFactory<Component> {
public:
    // Raises XmlError "Unknown component: <name>" for a name not registered.
    static Component* create(const XmlFactoryRegistry& registry, const std::shared_ptr<Xml::Node>& element);
    static void construct(const XmlFactoryRegistry& registry, Component& component,
                          const std::shared_ptr<Xml::Node>& element);
};

template <>
class XmlFactory<Button> : public XmlFactoryBase {
public:
    explicit XmlFactory(const char* name);
    Component* newComponent() override;
    static XmlFactory& instance();
};

} // namespace Tovra::Gui
