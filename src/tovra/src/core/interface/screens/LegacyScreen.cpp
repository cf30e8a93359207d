/*
 * Sets up the toolkit screen as the root of the legacy objects and turns the toolkit's quit event
 * into legacy input. The constructor registers the listener and hides the console; open() resets
 * the shared draw, UI and input state, creates the screen and paints the background. teardown()
 * has to run before an opened screen is destroyed, since the destructor only removes the listener
 * and restores the console.
 */
#include "tovra/src/core/interface/screens/LegacyScreen.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Drawing/Palette.h"
#include "Gui/Events/Application.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Float.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>

namespace Tovra {

namespace {

// The default style is set by pointer to this record, so it has to outlive open(); teardown()
// clears that pointer.
TextStyle& styleRecord()
{
    static TextStyle style;
    return style;
}

} // namespace

Screen::Screen()
{
    Gui::Application::instance().listeners().push_back(this);
    listening_ = true;
    Gui::hideConsole(true);
}

Screen::~Screen()
{
    if (listening_ && Gui::Application::exists()) {
        auto& list = Gui::Application::instance().listeners();
        // Screen has two bases, and the list holds EventListener pointers, so the cast gives the
        // address to compare with.
        auto it = std::find(list.begin(), list.end(), static_cast<Gui::EventListener*>(this));
        if (it != list.end())
            list.erase(it);
    }
    Gui::restoreConsole();
}

bool Screen::open(int w, int h, int colours, bool show)
{
    Core::TraceScope scope("Screen::open");
    resetDrawState();
    resetUiState();
    inputState() = InputState{};
    width = w;
    // Columns are 8 pixels wide: a width of 640 gives 80.
    columns = w / 8;
    height = h;
    colourCount = std::uint8_t(colours);
    kind = Kind::kScreen;
    x = y = 0;
    clientX = clientY = 0;
    clientWidth = w;
    clientHeight = h;
    outlineColour = 1;
    edgeColour1 = 2;
    cornerColour = 5;
    edgeColour2 = 8;
    fillColour = 0;
    // Bytes are widened one by one, which is right only for ASCII; others become the replacement
    // character.
    std::u16string title;
    for (const char* p = ExpandProductTokens("|l"); *p != '\0'; ++p)
        title.push_back(static_cast<unsigned char>(*p) < 0x80 ? char16_t(*p) : u'\uFFFD');
    try {
        if (!Gui::createScreen(1, Gui::standardColour(0), title))
            return false;
    } catch (...) {
        // No display: the run stays on the console.
        return false;
    }
    Gui::Screen::instance()->device()->setVisible(show);
    BuildPalette();
    if (const auto& palette = Gui::Screen::instance()->bitmap()->palette()) {
        // Copies at most the first 16 palette colours, or fewer if the palette is shorter.
        for (std::uint32_t i = 0; i < 16 && i < palette->size(); ++i) {
            const Gui::Colour c = palette->at(i);
            SetDeviceColour(i, c.red(), c.green(), c.blue());
        }
    }
    drawState().drawNesting = 1;
    openMessageArea();
    clear(0);
    // The record is static, so values from an earlier screen are wiped first.
    styleRecord() = TextStyle{};
    styleRecord().glyphSet = &builtinGlyphSet();
    setDefaultStyle(&styleRecord());
    drawState().pointerPresent = 1;
    opened_ = true;
    AttachSystem(this);
    uiState().root = this;
    repaint();
    return true;
}

void Screen::teardown()
{
    // opened_ is set only at the end of open(), so a call after a failed open or a second call
    // does nothing.
    if (!opened_)
        return;
    // Floats left by their owners go with the screen.
    while (floatList() != nullptr)
        RemoveFloat(this, floatList());
    inputState().draggedFloat = nullptr;
    setDefaultStyle(nullptr);
    FreeTextScratch();
    closeMessageArea();
    freeBuiltinPictures();
    Detach();
    resetUiState();
    resetDrawState();
    Gui::closeScreen();
    // Events still queued for this screen must not reach the next one.
    Gui::EventQueue::entries().clear();
    opened_ = false;
}

void Screen::repaint()
{
    HideMouse(this);
    TileTvMap(this, 0, 0, 640, 480, backgroundPattern(), nullptr);
    ShowMouse();
}

void Screen::clear(std::uint8_t colour)
{
    // Positions without a pixel are skipped, and the change is reported once for the whole area.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            if (std::uint8_t* p = screenPixel(i, j))
                *p = colour;
    screenChanged(0, 0, width, height);
}

void Screen::OnMessage(System*, std::uint32_t code, std::uint64_t)
{
    if (code == Msg::kRedraw)
        repaint();
}

bool Screen::wantsEvent(std::uint32_t id)
{
    return id == Gui::EventId::kQuit;
}

// Only the quit event gets here, because wantsEvent() refuses the rest. While the main menu waits,
// closing the window sends 80, the number of its Quit entry, so the run ends as if Quit had been
// picked. Otherwise the close is noted in quitRequest, and a value already there is kept.
void Screen::onEvent(std::uint32_t)
{
    auto* ui = dynamic_cast<LegacyInterface*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI"));
    if (ui != nullptr && ui->mainMenuOpen() && ui->mainWindow() != nullptr) {
        SendMsg(this, ui->mainWindow(), Msg::kMenuSelect, 80, true);
        return;
    }
    InputState& in = inputState();
    if (in.quitRequest == 0)
        in.quitRequest = 1;
}

} // namespace Tovra
