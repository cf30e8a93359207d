// What the CLONE parser and the clone-argument checks ask of the filesystem
// identifiers, the image devices, the clone engine and the CD/DVD library.
// The defaults reach the peer link and the CD/DVD library; tests install
// their own.
#pragma once

#include "tovra/src/core/Dispatch/Remote.h"

#include <memory>
#include <string>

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

// "@VF..." (exact case); with requirePath also holding a '\' or '/'.
bool isFingerprintIdentifier(const char* text, bool requirePath);
// A disk:partition ("N:M" or "N.M") or fingerprint text followed by a
// backslash and a path; path gets the part from the first backslash.
bool pathInsidePartition(const char* text, std::string* path = nullptr);

} // namespace Tovra
