// The image files chosen from the screens: the source of a restore or check,
// the destination of a capture and the next span file, named with the file
// requester or, under NOFILE, typed at a prompt.
#pragma once

#include "tovra/src/core/base/SpanFileTarget.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <string>

namespace Tovra {

class ClonePoint;
class LegacyInterface;

class ImageRequester {
public:
    explicit ImageRequester(LegacyInterface& ui) : ui_(ui) {}

    // An image chosen in the file window (or typed under NOFILE) and opened
    // for the option: mode 1 reads, 3 writes; none when the user backs out.
    ClonePoint* pickImage(int mode, const char* title, const std::string& name, ClonePoint* other,
                          ClonePoint* secondOther, TransferOption option);
    // The next span file of the image, chosen with the file requester (or
    // typed under NOFILE); mode 1 reads, 3 writes. True when the target
    // took it; false when the requester was cancelled or an empty name was
    // typed (the target keeps its name).
    bool getNextDumpFile(int mode, const char* title, SpanFileTarget& target);
    // A name typed at a prompt completed with the image device's current
    // directory; a name with characters no file name has is emptied.
    static void addCWD(std::string& name);

private:
    LegacyInterface& ui_;
};

} // namespace Tovra
