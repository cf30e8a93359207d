/*
 * Keeps one shared object that ties a string converter for the ANSI code page to the FAT name
 * rules using it. The first request creates the object and registers its destruction with the exit
 * manager. The references handed out must not be used once that clean-up has run.
 */
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/StandardFatNameHelper.h"

#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

namespace Tovra {

namespace {

StandardFatNameHelper* gStandardFatNameHelper = nullptr;

void destroyStandardFatNameHelper()
{
    delete gStandardFatNameHelper;
    // Cleared so that getStandardFatNameHelper() does not return the deleted object.
    gStandardFatNameHelper = nullptr;
}

} // namespace

StandardFatNameHelper::StandardFatNameHelper()
{
    Core::TraceScope scope("StandardFatNameHelper", "constructor");
    const std::uint32_t codePage = Utilities::getCodePageIdServer().ansiCodePage();
    mpStringConverter = Utilities::makeStringConverter(static_cast<std::int32_t>(codePage));
    // The name rules work on the same converter that getStringConverter() returns, so it has to
    // exist first.
    mpFatNameHelper = std::make_shared<Filesystem::FatNameHelper>(mpStringConverter);
}

StandardFatNameHelper::~StandardFatNameHelper() = default;

Filesystem::FatNameHelper& StandardFatNameHelper::getFatNameHelper() const
{
    TOVRA_REQUIRE(mpFatNameHelper);
    return *mpFatNameHelper;
}

Utilities::StringConverter& StandardFatNameHelper::getStringConverter() const
{
    TOVRA_REQUIRE(mpStringConverter);
    return *mpStringConverter;
}

StandardFatNameHelper& getStandardFatNameHelper()
{
    if (gStandardFatNameHelper == nullptr) {
        gStandardFatNameHelper = new StandardFatNameHelper();
        // Without an exit manager the object stays until the process ends.
        if (Core::AtExitManager* exitManager = Core::getAtExitManager())
            exitManager->registerFunction(&destroyStandardFatNameHelper);
    }
    return *gStandardFatNameHelper;
}

} // namespace Tovra
