/*
 * Paints a running operation's progress on the interface's main window, with everything that lasts
 * between calls kept in the shared ProgressState. paintProgressScreen or paintProgressScreen2
 * comes first: both go through beginScreen and paintScreen3 for the frames, captions, bar and file
 * box, then fill in the rows for source and destination. After that paintPercentCopied is called
 * repeatedly; it reads the engine's counters through GetProgressInfo and repaints when they report
 * a change. resetProgressRecord ends the display by closing the controls, so that the next screen
 * starts from an empty window. Under quiet the bar still moves, but the statistics and details are
 * left out.
 */
#include "tovra/src/core/interface/ProgressScreens/ProgressScreens.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/GraphicsDevice.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/images/ImageFile/DisplayPath.h"
#include "tovra/src/core/interface/ProgressScreens/InterfaceProgressListener.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/OperationLog.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/Progress/ReadBackStep.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/StopwatchClock.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Tovra {

namespace {

// Control-C as the key reaches the focus while input is held.
constexpr std::uint16_t kControlC = 3;

// Looked up by name on each call. The cast gives null when the object is missing or of another
// type, so callers must test the result.
Utilities::StopwatchClock* clock()
{
    return dynamic_cast<Utilities::StopwatchClock*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("Timer"));
}

bool quiet()
{
    return progressQuiet();
}

// One below the window's fill colour. The indicator and details boxes are filled with it, and text
// printed there must use the same value as its background or it would show as patches.
std::uint8_t windowColour(Window& main)
{
    return std::uint8_t(main.fillColour - 1);
}

// The arguments must match the message's format codes in number and type, as the compiler can't
// check them through an id: pass strings as c_str(), never as std::string. Text beyond
// kStatusBufferSize - 1 bytes is cut off.
std::string format(std::uint32_t id, ...)
{
    char text[kStatusBufferSize];
    std::va_list args;
    va_start(args, id);
    std::vsnprintf(text, sizeof text, getMessageText(id).c_str(), args);
    va_end(args);
    return text;
}

void printLine(Window& main, int y, const std::string& text)
{
    // The names in the line as given; drawn on the box's colour up to the
    // tab, so that a shorter line clears what a longer one left.
    PrintAt(&main, 130, y, (plainText(text) + "|t350").c_str(), {{3, windowColour(main)}, {1, 8u}});
}

// Null while no object of that name and type is registered; currentSource, partitionDetails and
// GetProgressInfo each have an answer for that case.
CloneEngineCalls* currentEngine()
{
    return dynamic_cast<CloneEngineCalls*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("TovraClonerImpl"));
}

ClonePoint* currentSource()
{
    CloneEngineCalls* engine = currentEngine();
    return engine != nullptr ? engine->getCurrentSource() : nullptr;
}

bool throughPeer(ClonePoint* point)
{
    return IsRemoteMaster(point) != nullptr || IsRemoteSlave(point) != nullptr;
}

std::string where(bool remote)
{
    return getMessageText(remote ? TXT_REMOTE : DLG_PROGRESS_TXT_LOCAL);
}

// "<where> file <name>, <MB> MB", or the session forms.
std::string fileLine(ClonePoint& point, ClonePoint* other, std::int64_t mb, bool foundPathRule)
{
    std::string name = point.getName();
    const std::string megabytes = std::to_string(mb);
    // The session line leaves out the first three characters of the name; a name of three
    // characters or fewer gives an empty session rather than a pointer past its end.
    if (isMulticastMode(&point, other))
        return format(DLG_PROGRESS_TXT_MCAST_SESSION_MB, name.size() > 3 ? name.c_str() + 3 : "", megabytes.c_str());
    // A client of a multicast peer session is named by the session.
    if (point.getDevice() != nullptr && point.getDevice()->getMulticastMode() == 1) {
        // The session name comes from the settings store, with "tovra" standing in when there is
        // no configuration.
        Utilities::ConfigurationRef settings;
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
        const std::string session = settings ? std::string(settings.get(Utilities::Keys::kMpSession)) : "tovra";
        return format(MSG_MULTICAST_CLIENT_SOURCE, session.c_str(), megabytes.c_str());
    }
    name = generateDisplayPathString(name);
    // For an image found by search the drive letter is dropped, so "D:\a.img" is shown as
    // "\a.img". The cast to unsigned char is needed because isalpha is undefined for negative
    // values, which bytes above 127 can give.
    if (foundPathRule && cloneArguments().imageFoundBySearch && name.size() >= 2 && name[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(name[0])))
        name.erase(0, 2);
    return format(DLG_PROGRESS_TXT_FILE_DATA_MB, where(throughPeer(&point)).c_str(), shortenedPath(name).c_str(),
                  megabytes.c_str());
}

} // namespace

ProgressScreens::ProgressScreens(LegacyInterface& ui) : ui_(ui) {}

ProgressScreens::~ProgressScreens() = default;

ProgressCallback* ProgressScreens::getProgressListener()
{
    // Created on first use and owned by this object, so the returned pointer is borrowed and ends
    // with it.
    if (listener_ == nullptr)
        listener_ = std::make_unique<InterfaceProgressListener>(ui_);
    return listener_.get();
}

void ProgressScreens::notifyFileText(std::int64_t number, const char* text)
{
    // Number 12 with the text "abc" gives "12 abc"; a null text leaves "12 " with its trailing
    // space.
    const std::string shown = std::to_string(number) + " " + (text != nullptr ? text : "");
    const std::u16string name = ExtLib::utf8ToUcs2(shown.c_str());
    ProgressCallback* listener = getProgressListener();
    // The null point makes the listener take quiet from the settings store. The name is only
    // stored here and appears with a later repaint by paintPercentCopied.
    listener->preFileClone(nullptr, name, 0);
    listener->postFileClone(nullptr, name);
}

void ProgressScreens::notifyFileMessage(std::int64_t number, std::uint32_t messageId)
{
    notifyFileText(number, getMessageText(messageId).c_str());
}

std::string progressDriveLine(ClonePoint& point, const char* location)
{
    const ImageDriveRecord& record = point.getDriveRecord();
    // Whole megabytes, rounded down, from the drive's own sector size: 2097152 sectors of 512
    // bytes give 1024. The drive number is stored from zero and shown from one.
    const std::string mb = std::to_string(record.totalSectors * diskSectorSizeOf(record) / (1 << 20));
    return format(DLG_PROGRESS_TXT_DRIVE_DATA, location, int(record.drive) + 1, mb.c_str());
}

std::string partitionDetails(ClonePoint& point)
{
    CloneEngineCalls* engine = currentEngine();
    return engine != nullptr ? engine->partitionText(point) : std::string();
}

bool GetProgressInfo(LegacyInterface& ui, ProgressInfo* record)
{
    Core::TraceScope scope("GetProgressInfo");
    // Without an engine or a current source the record is still updated, with both counters at
    // zero.
    ClonePoint* source = currentSource();
    return ui.progressState().update(record, source != nullptr ? source->getProgressDone() : 0,
                                     source != nullptr ? source->getProgressTotal() : 0);
}

namespace {

// The console line's counters and partition, as the engine gives them.
void showConsoleLine(LegacyInterface& ui)
{
    if (CloneEngineCalls* engine = currentEngine())
        engine->showProgressLine(ui.progressState());
}

} // namespace

void PaintProgressLine(LegacyInterface& ui)
{
    Core::TraceScope scope("PaintProgressLine");
    ProgressState& state = ui.progressState();
    // No real percentage equals -1, so the next reading counts as a change and the numbers are
    // painted at once. This is set before the window test, so it also holds for runs without a
    // window.
    state.lastPercent = -1;
    state.lastTick = 0;
    Window* main = ui.mainWindow();
    if (main == nullptr)
        return;
    // A second screen within the same operation keeps its bar and only sets it back to zero.
    if (state.bar != nullptr) {
        SendMsg(nullptr, state.bar.get(), Msg::kSetValue, 0, true);
        return;
    }
    state.bar = std::make_unique<ProgressBar>();
    ProgressBar::Open(
        state.bar.get(), 0,
        {{CTL_WIDTH, 520}, {CTL_HEIGHT, 20}, {CTL_X, 30}, {CTL_Y, 35}, {CTL_PARENT, static_cast<System*>(main)}});
    char scale[128];
    // Each tab needs exactly three digits, because the label follows without a gap: the second
    // mark becomes "|t12625%", tab 126 and then "25%".
    std::snprintf(scale, sizeof scale, "0%%|t%3.3d25%%|t%3.3d50%%|t%3.3d75%%|t%3.3d100%%", 126, 252, 376, 502);
    PrintAt(main, 30, 60, scale, {{3, windowColour(*main)}});
}

namespace {

// Draws what both kinds of screen share. In labels, entries 0 to 5 caption the statistics and 6 to
// 11 the details; fileRow moves the file box down by 14 pixels for each row.
void paintScreen3(LegacyInterface& ui, const ProgressLabels& labels, int fileRow)
{
    Core::TraceScope scope("PaintProgressScreen3");
    Window* main = ui.mainWindow();
    if (main == nullptr)
        return;
    ProgressState& state = ui.progressState();
    const std::uint8_t colour = windowColour(*main);
    HideMouse(main);
    // A new progress screen takes the whole window: the menu and the
    // window's own logo go until the menu is shown again.
    if (Menu* menu = ui.mainMenu(); menu != nullptr && menu->isShown())
        menu->CloseMenu(false);
    // No bar means a new display, so the whole window is cleared. A later screen of the same
    // operation repaints just its boxes.
    if (state.bar == nullptr)
        FillArea(main, 0, 0, main->clientWidth, main->clientHeight, main->fillColour);
    // Each box's caption stands in its frame's top line, above its rows.
    FillArea(main, 20, 15, 550, 70, colour);
    DrawLabelledFrame(main, 20, 15, 550, 70, 6, getMessageText(DLG_PROGRESS_TXT_INDICATOR).c_str(), 1, colour, nullptr);
    // Has to follow the fill of the indicator frame, which covers the area where the bar and its
    // scale stand.
    PaintProgressLine(ui);
    if (!quiet()) {
        FillArea(main, 20, 100, 300, 100, 9);
        DrawLabelledFrame(main, 20, 100, 300, 100, 6, getMessageText(DLG_PROGRESS_TXT_STATISTICS).c_str(), 1, 9,
                          nullptr);
        FillArea(main, 20, 215, 550, 110, colour);
        DrawLabelledFrame(main, 20, 215, 550, 110, 6, getMessageText(DLG_PROGRESS_TXT_DETAILS).c_str(), 1, colour,
                          nullptr);
        // Rows are 14 pixels apart: statistics at 107 to 177, details at 222 to 292. The values
        // painted elsewhere use the same rows, so 236 is details row 1 (222 + 14), and a change of
        // spacing must be made in all those places.
        for (int i = 0; i < 6; ++i) {
            PrintAt(main, 26, 107 + 14 * i, labels[std::size_t(i)].c_str(), {{3, 9u}});
            PrintAt(main, 26, 222 + 14 * i, labels[std::size_t(6 + i)].c_str(), {{3, colour}});
        }
        PrintAt(main, 130, 222, getConnectionDescription(currentSource()).c_str(), {{3, colour}, {1, 8u}});
        // Opened once and kept until resetProgressRecord. Its top is 276 for fileRow 0 and 290 for
        // fileRow 1, two pixels above the captions at 278 and 292.
        if (state.fileTextBox == nullptr) {
            state.fileTextBox = std::make_unique<TextBox>();
            TextBox::Open(state.fileTextBox.get(), 0,
                          {{CTL_WIDTH, 400},
                           {CTL_HEIGHT, 30},
                           {CTL_X, 126},
                           {CTL_Y, 276 + 14 * fileRow},
                           {CTL_PARENT, static_cast<System*>(main)}});
        }
        DrawTvMap(main, 397, 100, logoPicture(), nullptr);
    }
    ShowMouse();
    UpdateScreen();
}

// The logo with its colours 0 to 3 moved up one, a closed eye and two
// glints: built once from the normal logo.
TvMap* logoBlinkPicture()
{
    // The function-local static runs the builder on the first call only. If no copy can be
    // created, the normal logo is kept in its place and the blink simply shows no difference.
    static TvMap* blink = [] {
        TvMap* logo = logoPicture();
        TvMap* copy = CreateTvMap(nullptr, logo->width, logo->height, 16, TvMapFlag::kPixels);
        if (copy == nullptr)
            return logo;
        // Rows are stepped by rowLength, which need not equal the width. It returns a reference,
        // so the same helper reads and writes pixels.
        const auto at = [](TvMap* map, int x, int y) -> std::uint8_t& { return map->pixels[y * map->rowLength + x]; };
        for (int y = 0; y < logo->height; ++y) {
            for (int x = 0; x < logo->width; ++x) {
                const std::uint8_t c = at(logo, x, y);
                at(copy, x, y) = c <= 3 ? std::uint8_t(c + 1) : c;
            }
        }
        // The closed eye covers x 50 to 69 and y 15 to 24. The extra bounds keep a smaller logo
        // from being written past its edges.
        for (int y = 15; y < 25 && y < copy->height; ++y)
            for (int x = 50; x < 70 && x < copy->width; ++x)
                at(copy, x, y) = 4;
        // Each entry is x, y and colour. They go in after the eye's fill, which would otherwise
        // cover them.
        const int glints[4][3] = {{56, 16, 1}, {64, 18, 1}, {57, 17, 2}, {65, 19, 2}};
        for (const auto& g : glints)
            if (g[0] < copy->width && g[1] < copy->height)
                at(copy, g[0], g[1]) = std::uint8_t(g[2]);
        return copy;
    }();
    return blink;
}

// The operation's timing starts with its first screen; false when there is
// nothing to paint on.
bool beginScreen(LegacyInterface& ui, ClonePoint* source)
{
    ProgressState& state = ui.progressState();
    // True at the start of an operation only, so keys pressed during it are not lost when a
    // further screen is painted. Without the reset, a Control-C left over from a menu would raise
    // the quit question at the first paintPercentCopied. This also happens when there is nothing
    // to paint on.
    if (state.beginOperation()) {
        // Keys of the menus before the operation ask nothing of it.
        inputState().ctrlCHit = 0;
        inputState().keyCode = 0;
    }
    if (!ui.screensOpen() || source == nullptr)
        return false;
    // An empty first label marks the whole set as not loaded yet.
    if (state.diskLabels[0].empty())
        loadProgressLabels(state);
    return true;
}

} // namespace

void ProgressScreens::paintProgressScreen(ClonePoint* source, ClonePoint* destination)
{
    Core::TraceScope scope("PaintProgressScreen");
    ProgressState& state = ui_.progressState();
    if (!beginScreen(ui_, source))
        return;
    // Comes before the quiet test, because the indicator and its bar are shown under quiet too.
    paintScreen3(ui_, state.diskLabels, 0);
    if (quiet())
        return;
    Window& main = *ui_.mainWindow();
    const std::string local = where(false);
    const std::int64_t mb = source->getDriveRecord().totalSectors / 2048;
    std::string from, to;
    // The transfer option decides which end is described as a drive and which as a file. A
    // destination may be null, in which case its text stays empty and the row is not printed.
    switch (source->getTransferOption()) {
    case OPTION_DISK_TO_DISK:
        from = progressDriveLine(*source, local.c_str());
        if (destination != nullptr)
            to = progressDriveLine(*destination, where(isRemoteDrive(destination->getDriveRecord())).c_str());
        break;
    // The size shown for the file is that of the source drive, as mb was taken from the source.
    case OPTION_DISK_TO_FILE:
    case OPTION_PART_TO_FILE:
        from = progressDriveLine(*source, local.c_str());
        if (destination != nullptr)
            to = fileLine(*destination, source, mb, true);
        break;
    case OPTION_FILE_TO_DISK:
        from = fileLine(*source, destination, mb, true);
        if (destination != nullptr)
            to = progressDriveLine(*destination, local.c_str());
        break;
    // The false keeps the drive letter in the name even if the image was found by search.
    case OPTION_CHECK_FILE:
        from = fileLine(*source, destination, mb, false);
        break;
    default:
        from = progressDriveLine(*source, local.c_str());
        if (destination != nullptr)
            to = progressDriveLine(*destination, local.c_str());
        break;
    }
    HideMouse(&main);
    printLine(main, 236, from);
    const TransferOption option = source->getTransferOption();
    // A check has no destination. The test is needed because a disk check falls into the default
    // case above, which fills the text whenever a destination point is passed.
    if (option != OPTION_CHECK_DISK && option != OPTION_CHECK_FILE && !to.empty())
        printLine(main, 250, to);
    ShowMouse();
    UpdateScreen();
}

void ProgressScreens::paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* image)
{
    Core::TraceScope scope("PaintProgressScreen2");
    ProgressState& state = ui_.progressState();
    if (!beginScreen(ui_, source))
        return;
    const TransferOption option = source->getTransferOption();
    // Entry 9 is details row 3 at y 264, where the file line is printed below. It must be replaced
    // before paintScreen3 draws the captions.
    if (option == OPTION_PART_TO_FILE)
        state.partitionLabels[9] = getMessageText(DLG_PROGRESS_TXT_DESTINATION_FILE);
    paintScreen3(ui_, state.partitionLabels, 1);
    if (quiet())
        return;
    Window& main = *ui_.mainWindow();
    // Describes a point's current volume. An index past the partition count gives an empty text,
    // and printing that still clears the row.
    const auto partitionLine = [](ClonePoint& point, bool withUsed) {
        const std::uint32_t index = point.getCurrentVolume();
        if (index >= point.getPartitionCount())
            return std::string();
        const ImagePartitionRecord& entry = point.getPartition(index);
        char type[20] = {};
        GetPartType(entry, type, sizeof type);
        const std::string size =
            std::to_string(entry.sectorCount * diskSectorSizeOf(point.getDriveRecord()) / (1 << 20));
        if (!withUsed)
            return format(DLG_DST_PARTITION_DETAILS, unsigned(entry.systemId), type, size.c_str());
        const std::string used = std::to_string(entry.sectorsUsed / 2048);
        return format(DLG_SRC_PARTITION_DETAILS, unsigned(entry.systemId), type, size.c_str(), used.c_str(), "");
    };
    HideMouse(&main);
    printLine(main, 236, partitionLine(*source, true));
    // Row 250 names where the source partition lives: the image file when restoring from one,
    // otherwise the source's drive.
    if (option == OPTION_FILE_TO_PART && image != nullptr)
        printLine(main, 250, fileLine(*image, destination, source->getDriveRecord().totalSectors / 2048, true));
    else
        printLine(main, 250, progressDriveLine(*source, where(false).c_str()));
    if (option == OPTION_PART_TO_FILE) {
        // The image written is the destination (the engine passes the
        // source as the partition's point).
        ClonePoint* target = destination != nullptr ? destination : image;
        // With neither a destination nor an image the row stays blank.
        if (target != nullptr) {
            std::string name = generateDisplayPathString(target->getName());
            stripTranslatedDriveLetter(name, state.translatedPath);
            printLine(
                main, 264,
                format(DLG_PROGRESS_TXT_FILE_DATA, where(throughPeer(target)).c_str(), shortenedPath(name).c_str()));
        }
    } else if (destination != nullptr) {
        // The destination's partition is shown without a used size, then its drive one row below.
        printLine(main, 264, partitionLine(*destination, false));
        printLine(main, 278, progressDriveLine(*destination, where(false).c_str()));
    }
    ShowMouse();
    UpdateScreen();
}

void ProgressScreens::paintPartitionDetails(ClonePoint* source, ClonePoint*)
{
    Core::TraceScope scope("PaintPartitionDetails");
    Window* main = ui_.mainWindow();
    if (main == nullptr || source == nullptr || quiet())
        return;
    // The row must be one that paintProgressScreen2 has not filled for this option. Partition
    // destinations occupy both 264 and 278, so those options return without printing.
    int row = 264;
    switch (source->getTransferOption()) {
    case OPTION_PART_TO_PART:
    case OPTION_FILE_TO_PART:
        return;
    case OPTION_PART_TO_FILE:
        // For a single partition, row 264 keeps the destination file's line.
        if (source->getDriveRecord().partitions.size() == 1)
            return;
        break;
    case OPTION_CRC32_PART_CREATE:
    case OPTION_CRC32_PART_VERIFY:
        row = 278;
        break;
    default:
        break;
    }
    HideMouse(main);
    printLine(*main, row, partitionDetails(*source));
    ShowMouse();
    UpdateScreen();
}

void ProgressScreens::showCurrentOperation(const char* text)
{
    ProgressState& state = ui_.progressState();
    Window* main = ui_.mainWindow();
    if (main == nullptr)
        return;
    // This may run before any progress screen was painted, so the labels can't be taken as loaded.
    if (state.diskLabels[0].empty())
        loadProgressLabels(state);
    const std::uint8_t colour = windowColour(*main);
    HideMouse(main);
    // Row 306 is 222 + 14 * 6, the one after the six rows that paintScreen3 captions; hence label
    // 12 is drawn here.
    PrintAt(main, 26, 306, state.diskLabels[12].c_str(), {{3, colour}});
    PrintAt(main, 130, 306, (plainText(text != nullptr ? text : "") + "|t350").c_str(), {{3, colour}, {1, 8u}});
    ShowMouse();
    UpdateScreen();
}

void ProgressScreens::setProgressValue(int percent)
{
    ProgressState& state = ui_.progressState();
    static int lastSent = -1;
    if (percent == lastSent)
        return;
    lastSent = percent;
    if (state.bar != nullptr)
        SendMsg(nullptr, state.bar.get(), Msg::kSetValue, std::uint64_t(percent), true);
}

void ProgressScreens::paintPercentCopied()
{
    ProgressState& state = ui_.progressState();
    // Control-C and Escape on the screen ask whether to quit, as closing
    // the window does: Yes ends the run with the user's abort, No goes on.
    InputState& in = inputState();
    // Keys are polled before the test for a change, so the user can stop an operation whose
    // percentage stands still.
    const std::uint16_t key = PollKey();
    if (in.ctrlCHit != 0 || key == kControlC || key == Key::kEscape) {
        // The key is cleared before the graphics are pumped, so that one press asks once. A quit
        // request already under way is left as it is.
        in.ctrlCHit = 0;
        in.keyCode = 0;
        if (in.quitRequest == 0)
            in.quitRequest = 1;
        PumpGraphics();
    }
    ProgressInfo& info = state.info;
    const bool changed = GetProgressInfo(ui_, &info);
    // Stands before the return below, so the console line is refreshed on every call and not only
    // when the percentage moves.
    if (ui_.mainWindow() == nullptr && !legacyRunFlags().blind && !quiet())
        showConsoleLine(ui_);
    if (!changed)
        return;
    // Done before the quiet test, since the bar is the one part of the screen that quiet keeps.
    setProgressValue(info.percent);
    if (quiet()) {
        UpdateScreen();
        return;
    }
    if (Window* main = ui_.mainWindow()) {
        HideMouse(main);
        const TagList tags = {{3, 5u}, {29, 9u}};
        char text[64];
        // The tab pads the field, so a shorter number wipes a longer one: "0" at the start of an
        // operation covers an earlier "100".
        std::snprintf(text, sizeof text, "%d |t060", int(info.percent));
        PrintAt(main, 130, 107, text, tags);
        std::snprintf(text, sizeof text, "%lld|t060", static_cast<long long>(info.speed));
        PrintAt(main, 130, 121, text, tags);
        std::snprintf(text, sizeof text, "%lld|t060", static_cast<long long>(info.mbCopied));
        PrintAt(main, 130, 135, text, tags);
        std::snprintf(text, sizeof text, "%lld|t060", static_cast<long long>(info.mbRemaining));
        PrintAt(main, 130, 149, text, tags);
        PrintAt(main, 130, 163, (LegacyInterface::formatTime(info.timeElapsed) + "|t060").c_str(), tags);
        // With no speed there is no estimate, and the time printed last stays on the screen.
        if (info.speed != 0)
            PrintAt(main, 130, 177, (LegacyInterface::formatTime(info.timeRemaining) + "|t060").c_str(), tags);
        // A name that arrives while there is no file box stays pending. If several files pass
        // between two repaints, only the latest name is shown.
        if (state.newFilePending && state.fileTextBox != nullptr) {
            state.newFilePending = false;
            // The name as written, not as format codes.
            state.shownFileName = plainText(state.currentFileName);
            // The message carries a bare pointer to the characters, so the text is held in the
            // state and not in a local that would end with this call.
            SendMsg(nullptr, state.fileTextBox.get(), Msg::kSetString,
                    reinterpret_cast<std::uintptr_t>(state.shownFileName.c_str()), true);
        }
        ShowMouse();
    }
    // The flag is lowered before the text is shown, so a status raised during the call would
    // remain pending for the next repaint.
    if (state.statusPending) {
        state.statusPending = false;
        ui_.showStatusMessage(state.pendingStatus.c_str());
    }
    if (legacyRunFlags().blind)
        state.showBlindLine();
    if (!legacyRunFlags().consoleOnly && Gui::Screen::instance() != nullptr) {
        const std::string product = ExpandProductTokens("|l");
        char title[600];
        // At 99 the title ends in " - 99%"; from 100 on it is the product name alone.
        if (info.percent >= 100)
            std::snprintf(title, sizeof title, "%s", product.c_str());
        else
            std::snprintf(title, sizeof title, "%s - %d%%", product.c_str(), int(info.percent));
        Gui::Screen::instance()->device()->setTitle(std::u16string(title, title + std::strlen(title)));
    }
    animateLogo();
    UpdateScreen();
}

void ProgressScreens::animateLogo()
{
    Window* main = ui_.mainWindow();
    Utilities::StopwatchClock* timer = clock();
    if (main == nullptr || timer == nullptr)
        return;
    ProgressState& state = ui_.progressState();
    if (!state.randomSeeded) {
        std::srand(unsigned(std::time(nullptr)));
        state.randomSeeded = true;
    }
    // The random part varies the pause between blinks: a rand() of 32760 adds 10 and gives 20010.
    // It is drawn anew on each call.
    const std::uint32_t threshold = 20000U + std::uint32_t(std::rand() / 3276);
    const std::uint32_t now = timer->now();
    const std::uint32_t since = timer->difference(now, state.lastBlinkSwitch);
    if (!state.blinking && since > threshold) {
        // The time of the switch is stored in both directions, so the pause is measured from the
        // eye's last opening and the blink from its closing.
        state.blinking = true;
        state.lastBlinkSwitch = now;
        DrawTvMap(main, 397, 100, logoBlinkPicture(), nullptr);
    } else if (state.blinking && since > 300) {
        // The logo is restored at the first call after more than 300 clock units. As
        // paintPercentCopied calls this only on a change, a slow operation can keep the eye closed
        // longer.
        state.blinking = false;
        state.lastBlinkSwitch = now;
        DrawTvMap(main, 397, 100, logoPicture(), nullptr);
    }
}

void ProgressScreens::resetProgressRecord()
{
    ProgressState& state = ui_.progressState();
    // The end of the progress display: the bar goes, the numbers are zeroed.
    if (state.bar != nullptr) {
        // The control is closed while its object still exists, then freed. The empty pointer tells
        // paintScreen3 to clear the whole window for the next operation.
        ProgressBar::Close(state.bar.get());
        state.bar.reset();
    }
    if (state.fileTextBox != nullptr) {
        TextBox::Close(state.fileTextBox.get());
        state.fileTextBox.reset();
    }
    state.translatedPath = false;
    state.finish();
}

void ProgressScreens::clearProgressArea()
{
    if (Window* main = ui_.mainWindow()) {
        // The height of 328 reaches just past the details box, which ends at 325 (215 + 110).
        FillArea(main, 0, 0, 600, 328, main->fillColour);
        UpdateScreen();
    }
}

} // namespace Tovra
