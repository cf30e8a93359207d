#include "Filesystem/Ext/Ext4RecogniseFacet.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Ext/ExtSuperBlock.h"

namespace Tovra::Filesystem {

FilesystemInfoRef Ext4RecogniseFacet::recognise(const VolumeRef& volume)
{
    Core::TraceScope scope("Ext4RecogniseFacet", "recognise");
    const ExtSuperBlock superBlock(volume);
    if (!superBlock.isExt4())
        return {};
    auto info = std::make_shared<FilesystemInfo>();
    info->formatType = fsfExt4;
    info->volumeName = ExtLib::utf8StringToUcs2(superBlock.getVolumeLabel());
    return info;
}

} // namespace Tovra::Filesystem
