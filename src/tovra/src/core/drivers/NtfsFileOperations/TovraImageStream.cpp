#include "tovra/src/core/drivers/NtfsFileOperations/TovraImageStream.h"

#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsImageAccess.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr const char kClassName[] = "TovraImageStream";
// The image read and write take 16-bit counts.
constexpr std::size_t kMaxTransfer = 0xFFFF;

} // namespace

TovraImageStream::TovraImageStream(ClonePoint* point) : mpPoint(point)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (!ntfsImageAccess().isImage(point))
        raiseFileError(__LINE__);
}

void TovraImageStream::raiseFileError(int line) const
{
    std::string name;
    if (auto* settings = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer())
        name = settings->get(Utilities::Keys::kDumpFile);
    auto converter = Utilities::makeStringConverter(
        static_cast<std::int32_t>(Utilities::getCodePageIdServer().ansiCodePage()));
    throw ExtLib::XFileIoError(Core::SourceLocation(__FILE__, line), converter->toUcs2(name, u'\xFFFD'),
                             std::make_shared<Core::ErrorString>("TovraImageStream File Error"));
}

std::size_t TovraImageStream::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        const auto piece = static_cast<std::uint16_t>(std::min(count - total, kMaxTransfer));
        const std::size_t got = ntfsImageAccess().imageRead(mpPoint, out + total, piece);
        total += got;
        if (got < piece)
            break;
    }
    return total;
}

std::size_t TovraImageStream::write(const void* buffer, std::size_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        const auto piece = static_cast<std::uint16_t>(std::min(count - total, kMaxTransfer));
        const std::size_t put = ntfsImageAccess().imageWrite(mpPoint, in + total, piece);
        total += put;
        if (put < piece)
            break;
    }
    return total;
}

void TovraImageStream::setPosition(std::int64_t offset)
{
    NtfsImageAccess& access = ntfsImageAccess();
    access.setImagePosition(mpPoint, offset);
    if (access.getImagePosition(mpPoint) != offset)
        raiseFileError(__LINE__);
}

void TovraImageStream::seekFromCurrent(std::int64_t delta)
{
    setPosition(getPosition() + delta);
}

void TovraImageStream::seekFromEnd(std::int64_t delta)
{
    setPosition(getLength() + delta);
}

std::int64_t TovraImageStream::getPosition()
{
    return ntfsImageAccess().getImagePosition(mpPoint);
}

std::int64_t TovraImageStream::getLength()
{
    NtfsFileOperationManager* manager = findNtfsFileOperationManager();
    const ImageDriveRecord* record = manager ? manager->getDriveRecord() : nullptr;
    return record ? record->endOfImagePosition : 0;
}

} // namespace Tovra
