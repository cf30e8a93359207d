#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoPathResolver.h"

#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/PathGrammar/PathGrammar.h"

namespace Tovra {

bool resolveThroughFileAccessLayer(const std::u16string& name, bool wantFilesystem, LfoResolvedPath& out)
{
    Filesystem::PathBreakdown parts;
    if (!Filesystem::breakPath(ExtLib::ucs2ToUtf8(name), parts))
        return false;
    out.volume = parts.volumePart;
    out.components = Filesystem::splitPath(parts.innerPath);
    out.disk = parts.hasDiskPartition ? static_cast<int>(parts.disk) : -1;
    out.partition = parts.hasDiskPartition ? static_cast<int>(parts.partition) : -1;
    if (!wantFilesystem)
        return true;
    auto* manager = dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
    if (manager == nullptr)
        return false;
    std::u16string innerPath;
    out.filesystem = manager->makeFromPath(name, 0, innerPath);
    if (!out.filesystem) {
        out.refusal = manager->getLastRefusal();
        return false;
    }
    // An address is split whole, so that a user name holding a backslash
    // (dom\user:pw@host) stays in its part and never names the host.
    const bool address = Filesystem::isHttpPath(name) || Filesystem::isHttpsPath(name);
    out.components = Filesystem::splitPath(address ? parts.innerPath : innerPath);
    return true;
}

LfoPathResolver& lfoPathResolver()
{
    static LfoPathResolver resolver = resolveThroughFileAccessLayer;
    return resolver;
}

} // namespace Tovra
