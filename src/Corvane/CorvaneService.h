// The level-0 engine service through which the legacy engine reaches the
// file operations by path.
#pragma once

#include "Corvane/CorvaneObject.h"

#include <map>
#include <string>

namespace Corvane {

class CorvaneMgr;

class CorvaneService : public CorvaneObject {
public:
    explicit CorvaneService(CorvaneMgr& manager) : mManager(&manager) {}
    ~CorvaneService() override;

    // "CorvaneService"
    const char* getName() const override;

    CorvaneMgr& getManager() const noexcept { return *mManager; }

protected:
    // Kept for the service's own operations.
    std::map<std::string, std::string> mEntries;

private:
    CorvaneMgr* mManager;
};

} // namespace Corvane
