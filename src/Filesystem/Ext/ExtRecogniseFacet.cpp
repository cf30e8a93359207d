#include "Filesystem/Ext/ExtRecogniseFacet.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Ext/ExtSuperBlock.h"

namespace Tovra::Filesystem {

FilesystemInfoRef ExtRecogniseFacet::recognise(const VolumeRef& volume)
{
    Core::TraceScope scope("ExtRecogniseFacet", "recognise");
    const ExtSuperBlock superBlock(volume);
    const FilesystemFormatType type = superBlock.isExt2() ? fsfExt2 : superBlock.isExt3() ? fsfExt3 : fsfUnknown;
    if (type == fsfUnknown)
        return {};
    auto info = std::make_shared<FilesystemInfo>();
    info->formatType = type;
    info->volumeName = ExtLib::utf8StringToUcs2(superBlock.getVolumeLabel());
    return info;
}

} // namespace Tovra::Filesystem
