// The clone point of the peer computer in a peer-to-peer session.
#pragma once

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

namespace Tovra {

class Remote : public ClonePoint {
public:
    Remote();
    ~Remote() override;

    // A device for the connection type, the peer link connected, the
    // peer's version checked when asked (not on the slave side); false when
    // any of them fails.
    virtual bool connect(int connectionType, const char* name, bool checkVersion);
    // The peer's transfer option; -1 without a device or on the slave side.
    virtual int getTransferOption();
};

} // namespace Tovra
