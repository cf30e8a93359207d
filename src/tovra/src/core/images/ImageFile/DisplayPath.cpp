#include "tovra/src/core/images/ImageFile/DisplayPath.h"

#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Services/SystemCodePages.h"
#include "Utilities/Text/StringConverter.h"

#include <cstring>
#include <memory>

namespace Tovra {

namespace {

deviceCommand* currentImageDevice()
{
    auto* engine =
        dynamic_cast<CloneEngineCalls*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("TovraClonerImpl"));
    if (engine == nullptr)
        return nullptr;
    for (ClonePoint* point : {engine->getCurrentSource(), engine->getCurrentDestination()})
        if (point != nullptr && point->getDevice() != nullptr)
            return point->getDevice();
    return nullptr;
}

} // namespace

std::string displayPathOnDevice(deviceCommand* device, const std::string& path)
{
    std::string shown = path;
    if (device != nullptr) {
        auto info = std::make_unique<DriveInfo>();
        std::memset(info.get(), 0, sizeof(DriveInfo));
        const std::size_t separator = path.find_first_of("\\/");
        if (separator != std::string::npos && separator != 0 && device->GetDriveInfo(path, *info))
            shown = std::string(info->path, strnlen(info->path, sizeof info->path)) + path.substr(separator);
    }
    const std::shared_ptr<Utilities::StringConverter> console =
        Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::consoleCodePage()));
    const std::string converted = console->fromUcs2(ExtLib::utf8StringToUcs2(shown), '?');
    // A code page the system lacks converts to nothing: the text as it is.
    return converted.empty() ? shown : converted;
}

std::string generateDisplayPathString(const std::string& path)
{
    return displayPathOnDevice(currentImageDevice(), path);
}

} // namespace Tovra
