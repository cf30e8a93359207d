// The seam through which the CLONE parser and the clone-argument checks reach
// the peer link, the run's remote clone point and the CD/DVD library: the
// defaults call them; tests install their own.
#pragma once

#include "tovra/src/core/network/Dispatch/Remote.h"

#include <memory>

namespace Tovra {

class ClonePoint;

// Device kind of a multicast session for Remote::connect.
inline constexpr int kRemoteMulticastSession = 16;

class CloneServices {
public:
    virtual ~CloneServices();

    // A new remote clone point; the caller closes it by destroying it.
    virtual std::unique_ptr<Remote> createRemote();
    // The run's remote clone point when the run is a peer-to-peer operation,
    // else null.
    virtual ClonePoint* IsRemote();
    // The number of CD/DVD drives found (at most 10).
    virtual int CDRLIB_GetDriveCount();
};

CloneServices& cloneServices();
// Installs services (tests); null puts the default back.
void setCloneServices(std::shared_ptr<CloneServices> services);

} // namespace Tovra
