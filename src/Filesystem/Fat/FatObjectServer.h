// A server's table of open objects by key (a first cluster, or an entry's
// directory cluster and index): flushed and closed in
// ascending order, re-keyed when an object's data moves, and an entry let go
// when its last proxy goes. T has flush().
#pragma once

#include "Filesystem/Fat/FatObjectCloser.h"
#include "Filesystem/Fat/FatObjectOwner.h"
#include "Filesystem/Status/ClassLog.h"

#include "Core/Exception.h"
#include "Core/Trace.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::Filesystem {

template <typename T, typename Key = std::uint32_t>
class FatObjectServer : public FatObjectCloser<T> {
public:
    using Slot = std::shared_ptr<FatObjectOwnerBase<T>>;

    explicit FatObjectServer(const char* className) : className_(className) {}

    void flush()
    {
        Core::TraceScope scope(className_, "flush");
        for (const auto& [key, slot] : slots_) {
            if (!slot->isClosed())
                slot->get()->flush();
        }
    }
    void close()
    {
        Core::TraceScope scope(className_, "close");
        flush();
        for (const auto& [key, slot] : slots_) {
            if (!slot->isClosed())
                slot->close();
        }
        slots_.clear();
    }
    // The object's last proxy went: flushed and let go unless another holds it.
    void objectClosed(T* object) override
    {
        Core::TraceScope scope(className_, "objectClosed");
        try {
            const auto found = slots_.find(keyOf(*object));
            if (found == slots_.end() || found->second.use_count() != 1)
                return;
            try {
                object->flush();
            } catch (const Core::GeneralException&) {
                // No caller can take it: a proxy is going away.
                writeClassLog(className_, 1, "A flush failed when the last user let go\n");
            }
            found->second->close();
            slots_.erase(found);
        } catch (const Core::GeneralException&) {
            writeClassLog(className_, 1, "An object let go by its last user could not be looked up\n");
        }
    }

protected:
    virtual Key keyOf(T& object) = 0;

    const Slot* find(const Key& key) const
    {
        const auto found = slots_.find(key);
        return found == slots_.end() ? nullptr : &found->second;
    }
    const Slot& enter(const Key& key, std::shared_ptr<T> object)
    {
        return slots_.emplace(key, std::make_shared<FatObjectOwner<T, T>>(std::move(object))).first->second;
    }
    void erase(const Key& key)
    {
        const auto found = slots_.find(key);
        if (found == slots_.end())
            return;
        found->second->close();
        slots_.erase(found);
    }
    void moved(const Key& oldKey, const Key& newKey)
    {
        const auto found = slots_.find(oldKey);
        if (found == slots_.end() || oldKey == newKey)
            return;
        const Slot slot = found->second;
        slots_.erase(found);
        slots_.emplace(newKey, slot);
    }
    // Every key as the function gives it anew.
    template <typename NewKey>
    void movedAll(NewKey&& newKey)
    {
        std::map<Key, Slot> rekeyed;
        for (auto& [key, slot] : slots_)
            rekeyed.emplace(newKey(key), std::move(slot));
        slots_ = std::move(rekeyed);
    }
    std::size_t size() const { return slots_.size(); }

private:
    const char* className_;
    std::map<Key, Slot> slots_;
};

} // namespace Tovra::Filesystem
