#include "tovra/src/core/operations/OperationSetup/ImageChoice.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/MessageIds/FileRequesterMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"
#include "tovra/src/core/operations/Switches/Groups/SubOptionSwitches.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

namespace {

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

bool isImageFile(const ClonePoint* point)
{
    return dynamic_cast<const TovImage*>(point) != nullptr;
}

} // namespace

ClonePoint* makeCrcImage()
{
    Utilities::ConfigurationRef store = settings();
    const auto text = [&store](const char* key, const char* fallback) {
        return store ? store.getString(key, fallback) : std::string(fallback);
    };
    return new CRCImage(text(kCrcFileKey, kDefaultCrcFile), text(kCrcVerifyListKey, kDefaultCrcVerifyList),
                        text(kCrcExceptionListKey, ""));
}

ClonePoint* chooseImage(int mode, const char* title, bool useName, const std::string& name, ClonePoint* other,
                        ClonePoint* secondOther, TransferOption option)
{
    Core::TraceScope scope("chooseImage");
    if (useName) {
        // A name the switches give is opened as it is; a refusal is the
        // run's error.
        const std::string given = name.empty() && secondOther != nullptr ? secondOther->getName() : name;
        return openImageByName(given, mode, option, other).release();
    }
    return getOperationChooser().pickImage(mode, title, name, other, secondOther, option);
}

ClonePoint* selectSourceImage(bool useName, const std::string& name, ClonePoint* other, bool checkMode,
                              TransferOption option)
{
    Core::TraceScope scope("selectSourceImage");
    const std::uint32_t titleId = IsRemote(other) != nullptr ? FILEREQ_LOAD_REMOTE_FILE_TITLE
                                  : checkMode                ? FILEREQ_CHECK_IMAGE_NAME_TITLE
                                                             : FILEREQ_LOAD_IMAGE_FROM_TITLE;
    Utilities::ConfigurationRef store = settings();
    if (store)
        store.set(Utilities::Keys::kImageFileDescription, std::string());
    const std::string title = getMessageText(titleId);
    ClonePoint* image = chooseImage(kOpenRead, title.c_str(), useName, name, other, nullptr, option);
    if (image != nullptr && store && isImageFile(image)) {
        const std::string description = store.get(Utilities::Keys::kImageFileDescription);
        if (!description.empty())
            static_cast<TovImage*>(image)->setDescription(description);
    }
    return image;
}

ClonePoint* selectDestinationImage(ClonePoint* source, ClonePoint* other, TransferOption option)
{
    Core::TraceScope scope("selectDestinationImage");
    const std::uint32_t titleId =
        IsRemote(source) != nullptr ? FILEREQ_REMOTE_IMAGE_NAME_TITLE : FILEREQ_COPY_IMAGE_TO_TITLE;
    const std::string title = getMessageText(titleId);
    // A destination named on the command line is taken as it is.
    const std::string given = cloneArguments().destinationText;
    const bool useName = !given.empty();
    Utilities::ConfigurationRef store = settings();
    ClonePoint* image = chooseImage(kOpenCreate, title.c_str(), useName, given, source, other, option);
    if (image == nullptr || !isImageFile(image))
        return image;
    auto* tov = static_cast<TovImage*>(image);
    const std::string description = store ? store.get(Utilities::Keys::kImageFileDescription) : std::string();
    if (!description.empty())
        tov->setDescription(description);
    // The list of the files captured, made beside the image.
    if (store && store.get(Utilities::Keys::kFlagGenCRC32File))
        tov->setCRCImage(makeCrcImage());
    return image;
}

} // namespace Tovra
