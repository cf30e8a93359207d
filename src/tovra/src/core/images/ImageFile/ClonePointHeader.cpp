#include "tovra/src/core/images/ImageFile/ClonePointHeader.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Utilities/Settings/SettingKeys.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace Tovra {

int CheckDumpHeader(ClonePoint& point, const std::uint8_t* header, int expectedType)
{
    const DumpHeaderFields f = decodeDumpHeader(header);
    ImageHeaderState& state = imageHeaderState();
    // The time stamp is the image's even when the rest of its header fails.
    if (expectedType == kHeaderImage && dumpHeaderSane(header)) {
        state.timeStamp = f.timeStamp;
        state.expectedSpanValue = f.timeStamp;
    }
    if (verifyDumpHeader(header, expectedType) != 0)
        return 1;
    point.set(Utilities::Keys::kFlagExplode, f.compression);

    point.set(Utilities::Keys::kFlagImageAll, f.imageAll != 0);
    point.set(Utilities::Keys::kFlagImageBoot, f.imageBoot != 0);
    point.set(Utilities::Keys::kFlagForensic, f.forensic != 0);
    point.set(Utilities::Keys::kFlagImageLVM, f.lvm != 0);
    if (f.rawKind != 0)
        point.set(Utilities::Keys::kFlagImageRaw, true);
    state.viririzuz = f.viririzuz != 0;
    state.virtualFloppy = f.virtualFloppy != 0;
    state.tvsExtensions = f.tvsExtensions != 0;
    state.wideSpanPositions = wideSpanPositions(header);
    state.scrambledCompressed = f.scrambledCompressed != 0;
    std::memcpy(state.passwordBlock, f.passwordBlock, sizeof state.passwordBlock);
    state.description = f.description;

    if (expectedType == kHeaderImage)
        point.set(Utilities::Keys::kDriveSize, f.driveSize);
    point.set(Utilities::Keys::kImageTimeStamp, f.timeStamp);

    if (f.forensic) {
        point.set(Utilities::Keys::kFlagNoFingerPrint, true);
        point.set(Utilities::Keys::kFlagIgnoreSafeSize, true);
        point.set(Utilities::Keys::kFlagMBR, 76);
    }
    if (f.rawKind == 2) {
        point.set(Utilities::Keys::kFlagImageSmartRaw, true);
    } else if (point.get(Utilities::Keys::kFlagImageRaw)) {
        if (point.getTransferOption() == OPTION_FILE_TO_PART)
            raiseUsageError(static_cast<int>(ERROR_RAW_IMAGE_INCOMPATIBLE_WITH_PARTITION_OPERATIONS));
        point.set(Utilities::Keys::kFlagNoFingerPrint, true);
        point.set(Utilities::Keys::kFlagIgnoreSafeSize, true);
        point.set(Utilities::Keys::kFlagMBR, 78);
    }

    if (f.cdDevice == 1 || strcasecmp(lastPathComponent(point.getName()).c_str(), "PCK00001.DAT") == 0) {
        point.set(Utilities::Keys::kIsAutoName, true);
        state.autoNamed = true;
    }
    return 0;
}

std::string imageFileDescription(ClonePoint& point)
{
    return point.get(Utilities::Keys::kImageFileDescription);
}

std::uint32_t computeDriveSize(ClonePoint& point)
{
    std::uint64_t size = 2 * driveDataSerialisedSize(point.getDriveRecord());
    size = (size + 511) & ~std::uint64_t{511};
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
}

DumpHeaderFields dumpHeaderFieldsFromPoint(ClonePoint& point, int type, bool cdDevice)
{
    ImageHeaderState& state = imageHeaderState();
    DumpHeaderFields f;
    f.type = static_cast<std::uint8_t>(type);
    f.compression = static_cast<std::uint8_t>(point.get(Utilities::Keys::kFlagImplode));
    f.timeStamp = state.timeStamp;
    f.imageAll = point.get(Utilities::Keys::kFlagImageAll) ? 1 : 0;
    PwdWriteInit(f.passwordBlock);
    f.imageBoot = point.get(Utilities::Keys::kFlagImageBoot) ? 1 : 0;
    f.forensic = point.get(Utilities::Keys::kFlagForensic) ? 1 : 0;
    f.viririzuz = state.viririzuz ? 1 : 0;
    f.cdDevice = cdDevice ? 1 : 0;
    f.tvsExtensions = point.get(Utilities::Keys::kIsCompatibleExtensions) ? 0 : 1;
    f.rawKind = point.get(Utilities::Keys::kFlagImageSmartRaw) ? 2 : point.get(Utilities::Keys::kFlagImageRaw) ? 1 : 0;
    f.lvm = point.get(Utilities::Keys::kFlagImageLVM) ? 1 : 0;
    f.virtualFloppy = state.virtualFloppy ? 1 : 0;
    if (type == kHeaderImage) {
        f.driveSize = computeDriveSize(point);
        point.set(Utilities::Keys::kDriveSize, f.driveSize);
    }
    f.incompatibleVersion = state.incompatibleVersion;
    std::string description = imageFileDescription(point);
    f.description = description.empty() ? state.description : description;
    return f;
}

} // namespace Tovra
