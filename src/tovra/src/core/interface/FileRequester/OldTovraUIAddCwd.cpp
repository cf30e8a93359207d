// Names typed at the image-name prompts, completed with the image device's
// current directory (a peer's when the run is a master).
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/interface/screens/OldTovraUI.h"
#include "tovra/src/core/interface/screens/PathText.h"

#include <array>

namespace Tovra {

void OldTovraUI::addCWD(std::string& name)
{
    std::array<char, kMaxPathText + 1> directory{};
    if (!GetCwd(directory.data(), directory.size()))
        directory[0] = '\0';
    directory.back() = '\0';
    completeTypedName(name, directory.data());
}

} // namespace Tovra
