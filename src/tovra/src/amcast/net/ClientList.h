// The process-wide sorted list of the clients a master has connected.
#pragma once

#include "tovra/src/amcast/net/NetPkt.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

namespace Tovra {

class ClientList {
public:
    static ClientList& instance();
    // False when the id is there already.
    bool insert(const NodeId& id);
    // False when the id is not there.
    bool remove(const NodeId& id);
    bool contains(const NodeId& id) const;
    std::size_t size() const;
    std::vector<NodeId> entries() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::set<NodeId> ids_;
};

} // namespace Tovra
