#include "tovra/src/amcast/net/ClientList.h"

namespace Tovra {

ClientList& ClientList::instance()
{
    static ClientList list;
    return list;
}

bool ClientList::insert(const NodeId& id)
{
    std::lock_guard<std::mutex> guard(lock_);
    return ids_.insert(id).second;
}

bool ClientList::remove(const NodeId& id)
{
    std::lock_guard<std::mutex> guard(lock_);
    return ids_.erase(id) != 0;
}

bool ClientList::contains(const NodeId& id) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return ids_.count(id) != 0;
}

std::size_t ClientList::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return ids_.size();
}

std::vector<NodeId> ClientList::entries() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return {ids_.begin(), ids_.end()};
}

void ClientList::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    ids_.clear();
}

} // namespace Tovra
