// The facets of the running computer (one per disk-level manager kind), kept
// by kind number, with the ordered shutdown of the objects they manage.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Utilities/Services/OrderedShutdownManager.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::Utilities {

// The next facet kind number of the process: 1, 2, 3...
std::uint32_t nextFacetKind();

// The kind number of facets of component T, taken on first use.
template <class T>
std::uint32_t facetKind()
{
    static const std::uint32_t kind = nextFacetKind();
    return kind;
}

class ComputerFacetContainer {
public:
    class Facet : public OrderedShutdownManager::ManagedObject {
    public:
        Facet() = default;
        Facet(const Facet&) = delete;
        Facet& operator=(const Facet&) = delete;
        ~Facet() override = default;

        void setShutdownManager(const std::shared_ptr<OrderedShutdownManager>& manager) { manager_ = manager; }
        // Empty before the facet joins a container and after the container's
        // shutdown manager has ended.
        std::shared_ptr<OrderedShutdownManager> getShutdownManager() const { return manager_.lock(); }

    private:
        std::weak_ptr<OrderedShutdownManager> manager_;
    };

    ComputerFacetContainer();
    // Ends the shutdown manager first (running the ordered shutdown when no
    // one else holds it), then releases the facets.
    ~ComputerFacetContainer();
    ComputerFacetContainer(const ComputerFacetContainer&) = delete;
    ComputerFacetContainer& operator=(const ComputerFacetContainer&) = delete;

    // Stores the facet under the kind, releasing one stored there before. A
    // null facet is ignored.
    void addFacet(const std::shared_ptr<Facet>& facet, std::uint32_t kind);
    // The facet of the kind; empty when none was added.
    std::shared_ptr<Facet> getFacet(std::uint32_t kind) const;

    const std::shared_ptr<OrderedShutdownManager>& getShutdownManager() const { return shutdownManager_; }

    template <class F>
    std::shared_ptr<F> getFacetAs(std::uint32_t kind) const
    {
        return std::dynamic_pointer_cast<F>(getFacet(kind));
    }

private:
    std::shared_ptr<OrderedShutdownManager> shutdownManager_;
    std::map<std::uint32_t, std::shared_ptr<Facet>> facets_;
};

// A facet that hands out the managed component T.
template <class T>
class ComputerFacet : public ComputerFacetContainer::Facet {
public:
    static std::uint32_t kind() { return facetKind<T>(); }
    virtual T* getComponent() = 0;
};

// The facet of the running computer's T: the T service of the service manager.
template <class T>
class CurrentComputerFacet : public ComputerFacet<T> {
public:
    void shutdown() override {}
    T* getComponent() override { return Corvane::CorvaneMgr::getStaticHandle().get<T>(); }
};

// The facet of T in the container; empty when none was added.
template <class T>
std::shared_ptr<ComputerFacet<T>> findComputerFacet(const ComputerFacetContainer& container)
{
    return container.getFacetAs<ComputerFacet<T>>(ComputerFacet<T>::kind());
}

} // namespace Tovra::Utilities
