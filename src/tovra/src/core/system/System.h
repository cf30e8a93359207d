// The legacy interface's objects: the record every window and control
// shares, the window list in drawing order, the focus and highlight state,
// and the hot keys of windows and menus.
#pragma once

#include <cstdint>

namespace Tovra {

struct TvMap;
struct Timer;

// Object kinds.
namespace Kind {
inline constexpr std::uint8_t kScreen = 0;
inline constexpr std::uint8_t kWindow = 1;
inline constexpr std::uint8_t kButton = 2;
inline constexpr std::uint8_t kCheckBox = 3;
inline constexpr std::uint8_t kInputBox = 4;
inline constexpr std::uint8_t kTextBox = 5;
inline constexpr std::uint8_t kProgressBar = 6;
inline constexpr std::uint8_t kListView = 7;
inline constexpr std::uint8_t kCycle = 10;
inline constexpr std::uint8_t kMenu = 11;
inline constexpr std::uint8_t kTab = 13;
inline constexpr std::uint8_t kRadioButton = 15;
inline constexpr std::uint8_t kScrollableInputBox = 16;
} // namespace Kind

// Flag bits.
namespace SysFlag {
inline constexpr std::uint32_t kDisabled = 0x8;
inline constexpr std::uint32_t kMovable = 0x10;
inline constexpr std::uint32_t kThinFrame = 0x40;
inline constexpr std::uint32_t kHidden = 0x100;
inline constexpr std::uint32_t kTitleBar = 0x200;
inline constexpr std::uint32_t kDrawn = 0x2000;
inline constexpr std::uint32_t kModal = 0x4000;
inline constexpr std::uint32_t kNoPointer = 0x8000;
inline constexpr std::uint32_t kTabStop = 0x10000;
inline constexpr std::uint32_t kParentHover = 0x20000;
inline constexpr std::uint32_t kNoFrame = 0x40000;
inline constexpr std::uint32_t kHoverFocus = 0x80000;
inline constexpr std::uint32_t kFloatFocus = 0x100000;
inline constexpr std::uint32_t kNoWindowFrame = 0x200000;
inline constexpr std::uint32_t kNoFace = 0x400000;
} // namespace SysFlag

struct HotKey {
    HotKey* next = nullptr;
    std::uint8_t key = 0;
    class System* target = nullptr;
};

class System {
public:
    System() = default;
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    virtual void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) = 0;
    virtual ~System() = default;

    bool Attach();
    bool Detach();
    static bool Activate(System* sys, bool select);
    static bool AddHotKey(System* sys, std::uint8_t key, System* target = nullptr);
    static void RemoveHotKeys(System* sys);
    static void Disable(System* sys);
    static void Enable(System* sys);

    bool isControl() const { return kind >= Kind::kButton; }
    bool isHotKeyHolder() const { return kind == Kind::kWindow || kind == Kind::kMenu; }
    bool isDisabled() const { return (flags & SysFlag::kDisabled) != 0; }
    // The enclosing window or menu (this one when it is one), or null.
    System* hotKeyHolder();
    // The tab whose page is shown (tabbed panels), else null.
    virtual System* currentTab() { return nullptr; }
    // A tab's first page control, else null.
    virtual System* firstPageControl() { return nullptr; }
    // A window moves to screen (x, y); other objects stay.
    virtual void moveTo(int, int) {}

    System* savedListHead = nullptr;
    System* prev = nullptr;
    System* next = nullptr;
    System* groupFirst = nullptr;
    System* groupNext = nullptr;
    System* parent = nullptr;
    System* owner = nullptr;
    std::uint8_t kind = 0;
    std::uint8_t look = 1;
    std::int16_t id = 0;
    std::uint8_t state = 0;
    void* data = nullptr;
    std::uint32_t dataValue = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t columns = 0;
    std::int32_t height = 0;
    std::uint64_t reserved1 = 0;
    void* reserved2 = nullptr;
    std::uint8_t open = 0;
    std::int32_t clientX = 0;
    std::int32_t clientY = 0;
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;
    char title[128] = {};
    std::uint16_t titleHeight = 0;
    std::uint64_t tagValue = 0;
    std::uint8_t captionPlacement = 3;
    std::uint8_t captionFlag = 0;
    Timer* bubbleTimer = nullptr;
    std::uint32_t bubbleDelay = 54;
    char* bubbleText = nullptr;
    std::uint8_t colourCount = 0;
    std::uint8_t outlineColour = 0;
    std::uint8_t edgeColour1 = 0;
    std::uint8_t cornerColour = 0;
    std::uint8_t edgeColour2 = 0;
    std::uint8_t fillColour = 0;
    std::uint8_t highlightColour = 0;
    std::uint8_t disabledColour = 0;
    std::uint8_t textColour = 0;
    std::uint8_t colourSpare1 = 0;
    std::uint8_t colourSpare2 = 0;
    std::uint8_t colourSpare3 = 0;
    std::uint32_t flags = 0;
    std::uint64_t reserved3 = 0;
    HotKey* hotKeys = nullptr;
};

bool AttachSystem(System* sys);
void ClearHighlight();
std::uint16_t NextUniqueId();

// The one interface state.
struct UiState {
    System* windowList = nullptr;
    System* keyboardFocus = nullptr;
    System* activeWindow = nullptr;
    System* pointerTarget = nullptr;
    System* highlighted = nullptr;
    System* selected = nullptr;
    System* lastFocus = nullptr;
    System* leftPressed = nullptr;
    System* rightPressed = nullptr;
    System* modalPopup = nullptr;
    System* leavePopup = nullptr;
    // The legacy screen (root window), null while it is closed.
    System* root = nullptr;
    std::uint16_t uniqueId = 20;
    std::int32_t requesterNesting = 0;
};

UiState& uiState();
// Empties the state (the screen opens or closes).
void resetUiState();

} // namespace Tovra
