// The spanning prompt: the next span file of an image found by its own name
// or on the drives of "Tovra::DriveList", or asked for.
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/run/RunOptions/SpanSearch.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/KeepAlive/Stopwatch.h"
#include "Utilities/StringTable.h"

#include <cstdio>
#include <iterator>
#include <optional>

namespace Tovra {

namespace {

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const Utilities::StringTableEntry kSpanningMessages[] = {
    TOVRA_MESSAGE(MSG_REINSERT_FIRST_IMAGE_PORTION, "Re-insert 1st portion of the image"),
    TOVRA_MESSAGE(MSG_REINSERT_VOLUME_1, "Re-insert Volume [1]"),
    TOVRA_MESSAGE(MSG_INSERT_MEDIA_EXISTING_SPAN,
                  "|l needs to open the next part of the image.\nPlease either insert the next disk and choose OK, or "
                  "choose Browse to select the next part of the image."),
    TOVRA_MESSAGE(MSG_INSERT_MEDIA_NEW_SPAN,
                  "|l needs to create a new image span.\nPlease either insert new disk and choose OK, or choose Browse "
                  "to select a new drive and filename."),
    TOVRA_MESSAGE(MSG_BROWSE_EXISTING_SPAN,
                  "|l needs to open an image span.\nPlease insert next disk and choose OK, or choose Browse to locate "
                  "the next image span."),
    TOVRA_MESSAGE(MSG_BROWSE_NEW_SPAN,
                  "|l needs to create a new image span.\nPlease either choose Browse to select a new drive and "
                  "filename, or insert new disk and choose OK."),
    TOVRA_MESSAGE(MSG_SPAN_VOLUME_XXX_DONE, "Span Volume [%d] Done"),
    TOVRA_MESSAGE(MSG_NAME_OF_XXX_IMAGE_PORTION, "Name of portion %d of image"),
    TOVRA_MESSAGE(ERROR_SPAN_NOT_LOCATED,
                  "Failed to restore the image as the next span of the image was not found. If you are using a "
                  "location on an HTTP server, verify that the MIME-type settings for the extensions of the image "
                  "span files have been manually added to the HTTP server.\n"),
    TOVRA_MESSAGE(ERROR_SPAN_NOT_LOCATED_WHILE_WRITING,
                  "Failed to create the image as the next span of the image was not found. If you are using a "
                  "location on an HTTP server, verify that the MIME-type settings for the extensions of the image "
                  "span files have been manually added to the HTTP server.\n"),
    TOVRA_MESSAGE(BUTTONS_OK_CANCEL_FILENAME, "&OK||&Cancel||&Browse..."),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kSpanningMessageTable(kSpanningMessages, std::size(kSpanningMessages));

// Drive types whose next file is rather browsed for than inserted.
bool browseFirst(int type)
{
    return type == 1 || type == 4 || type == 6 || type == 8;
}

std::string numberedText(std::uint32_t id, int number)
{
    char text[256];
    std::snprintf(text, sizeof text, getMessageText(id).c_str(), number);
    return text;
}

} // namespace

bool LegacyInterface::winSpanning(SpanFileTarget& target, bool firstAgain, bool reading)
{
    Core::TraceScope scope("OldTovraUI::winSpanning");
    if (findSpanAutomatically(target))
        return true;
    if (!screensOpen())
        return false;

    std::optional<Utilities::Stopwatch> watch;
    if (Corvane::CorvaneMgr::getStaticHandle().getObjectByName("Timer") != nullptr)
        watch.emplace();
    // The wait goes to the waited seconds below, not also to the questions'
    // hold of the operation's clock.
    struct WaitCounted {
        bool& counted;
        const bool before = counted;
        ~WaitCounted() { counted = before; }
    } waitCounted{progressState().waitCounted};
    waitCounted.counted = true;
    const int done = target.spanCounter();
    std::uint32_t bodyId = MSG_REINSERT_FIRST_IMAGE_PORTION;
    std::string title = getMessageText(MSG_REINSERT_VOLUME_1);
    int number = 1583;
    int defaultButton = 0;
    int browseMode = 1;
    if (!firstAgain) {
        const bool browse = browseFirst(target.driveType());
        bodyId = browse ? (reading ? MSG_BROWSE_EXISTING_SPAN : MSG_BROWSE_NEW_SPAN)
                        : (reading ? MSG_INSERT_MEDIA_EXISTING_SPAN : MSG_INSERT_MEDIA_NEW_SPAN);
        defaultButton = browse ? 2 : 0;
        number = int(bodyId & 0xFFFF);
        title = numberedText(MSG_SPAN_VOLUME_XXX_DONE, done);
        browseMode = reading ? 1 : 3;
    }
    const std::string prompt = numberedText(MSG_NAME_OF_XXX_IMAGE_PORTION, done + 1);
    const std::string body = expandProductTokens(getMessageText(bodyId));
    for (;;) {
        const int answer = RequesterTextNumbered(body.c_str(), number, defaultButton, 1, 1, BUTTONS_OK_CANCEL_FILENAME,
                                                 title.c_str(), {{REQ_ICON, messageIconPicture()}});
        if (answer == 0 && target.checkSpan(true))
            break;
        if (answer == 1 && AskYesNoMsg(REQ_ARE_YOU_SURE_TXT, true, 1))
            raiseUserError(int(reading ? ERROR_SPAN_NOT_LOCATED : ERROR_SPAN_NOT_LOCATED_WHILE_WRITING));
        if (answer == 2 && getNextDumpFile(browseMode, prompt.c_str(), target))
            break;
    }
    if (watch)
        progressState().info.waitedSeconds += std::int32_t(watch->elapsed() / 1000);
    return true;
}

} // namespace Tovra
