// A whole NTFS mount of a hostile volume: the boot sector, $MFT, $Volume
// ($VOLUME_NAME and $VOLUME_INFORMATION), $AttrDef, $UpCase, $Bitmap and
// the root directory's index, then the root listed with every entry shown
// and the first bytes of each file read. The input is a sparse image of
// the volume (Support/SparseDiskImage.h); the seeds are volumes mkntfs made
// and filled with ntfscp, and damaged copies.
#include "Disk/Errors/XDiskError.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Support/FuzzServices.h"
#include "Support/SparseBlockDevice.h"
#include "Support/SparseDiskImage.h"
#include "Support/SparseVolume.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Filesystem;
    auto& services = Tovra::Fuzz::services();
    if (auto* settings =
            dynamic_cast<Tovra::Utilities::ConfigurationServer*>(services.getObjectByName("ConfigurationServer")))
        settings->set(Tovra::Utilities::Keys::kNtfsListSystemFiles, true);
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid())
        return 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces;
    const std::uint64_t perBlock = image.getBlockSize() / 512;
    for (const auto& [block, bytes] : image.blocks())
        for (std::uint64_t i = 0; i < perBlock; ++i)
            pieces[block * perBlock + i].assign(bytes.begin() + 512 * i, bytes.begin() + 512 * (i + 1));
    auto volume = std::make_shared<Tovra::Fuzz::SparseVolume>(
        std::make_shared<Tovra::Fuzz::SparseDevice>(pieces, image.getBlockCount(), image.getBlockSize()));
    try {
        NTFSMountFacet facet;
        FilesystemStatus status;
        auto info = std::make_shared<FilesystemInfo>();
        FileBasedFilesystemRef mounted = facet.mount(status, volume, info, mountReadOnly, 1);
        if (!mounted)
            return 0;
        (void)mounted->getVolumeName();
        std::ostringstream text;
        mounted->diagnosticDisplay(text);
        DirectoryEntryRef root = mounted->getRootDirectory();
        DirectoryIteratorRef iterator = root ? root->getIterator(status, u"*") : nullptr;
        // A looping index is cut short; a sound one of the seeds has fewer.
        for (int shown = 0; iterator && !iterator->atEnd() && shown < 200; ++shown) {
            if (DirectoryEntryRef entry = iterator->get(status)) {
                (void)entry->getName();
                (void)entry->getAlternateName();
                (void)entry->getSize();
                if (!entry->isDirectory()) {
                    if (StreamRef stream = entry->getStream(status, StreamId(), streamRead, 0)) {
                        std::uint8_t bytes[512];
                        (void)stream->readAt(status, 0, bytes, sizeof bytes);
                    }
                }
            }
            iterator->positionAtNext(status);
        }
    } catch (const XNTFSBadDataError&) {
        // Refused as bad data.
    } catch (const XNTFSUnexpectedError&) {
        // A structure the engine cannot follow.
    } catch (const Tovra::Disk::XDiskError&) {
        // A run past the volume's end, refused by the device.
    }
    return 0;
}
