// The file requester: a window with the drives, a directory list, the
// file name, the file types and Open/Save, Cancel, up-one-level and
// new-folder buttons, browsing through the image devices.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Cycle.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/ScrollableInputBox.h"
#include "tovra/src/core/controls/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class deviceCommand;

// A location of the drive list.
struct FileDrive {
    std::vector<std::string> roots;
    std::string name;
    std::uint8_t kind = 0;
};

class FileWindow : public Window {
public:
    FileWindow(bool saveMode, ClonePoint* point, TransferOption option, ClonePoint* other);
    ~FileWindow() override;
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    // Fills the directory list for a path that ends in a mask.
    void GetFileList(const std::string& path, bool clearName);
    // The drive whose root is the longest prefix of the path (followed by
    // its end, a blank or a backslash); the drive count when none.
    std::size_t GetMatchingDrive(const std::string& path) const;
    void UpdateDrive(const std::string& path);
    void setDevice(const std::string& path);
    // 2 invalid, 8 a directory (now listed), 16 a plain name in the current
    // directory, 24 a file or device location accepted as it is.
    int resolveTypedPath(const std::string& typed);
    void addDrives(deviceCommand& device);
    // The types of the mode, "*.*" not counted.
    int typeCount() const;

    InputBox nameBox;
    // The image description; only for the first file of an image.
    std::unique_ptr<ScrollableInputBox> description;
    Cycle driveList;
    Cycle typeList;
    Button upButton;
    Button openButton;
    Button folderButton;
    Button cancelButton;
    ListView list;
    deviceCommand* device = nullptr;
    bool ownsDevice = false;
    bool usable = true;
    int typeIndex = 1;
    bool saveMode = false;
    std::vector<FileDrive> drives;
    std::size_t currentDrive = 0;
    ClonePoint* point = nullptr;
    bool savedMp = false;
    TransferOption option = OPTION_NONE;
    ClonePoint* other = nullptr;
    // Browsing for a span file: a file with a span header is taken too.
    bool spanFiles = false;
    std::unique_ptr<InputBox> folderBox;
    ListItem* folderRow = nullptr;

private:
    bool isDeviceRoot() const;
    // The description box shows the description of the highlighted image.
    void showDescriptionOf(const std::string& name);
    bool isImageFile(const std::string& name, std::uint64_t size);
    bool isSpanFile(const std::string& name);
    std::string directory() const;
    void relist(std::string path, bool clearName);
    void showError(std::uint32_t bodyId, const std::string& name);
    // True when the entry was refused.
    bool enterEntry(ListItem* row);
    void enterTypedName();
    // After a typed name was refused the name box is edited again.
    void editNameAgain();
    void acceptFile(const std::string& name);
    void startNewFolder();
    void finishNewFolder();
    void closeNewFolder();
    void typeChanged(int index);
};

// The current path (directory and mask) and the result cell (127 while
// waiting, 1 accepted, 0 cancelled) of the one open requester.
std::string& fileRequesterPath();
std::uint8_t& fileRequesterResult();
// The current-path status line: the path as the user sees it, its drive
// named by the requester's device (the engine's image device without one).
std::string currentPathLine(deviceCommand* device, const std::string& path);

struct CountryInfo;

// The listing's date-time format (strftime) for the locale's conventions;
// null when the locale could not be read.
std::string listingDateFormat(const CountryInfo* locale);

// 1 when a file was accepted (path then holds it, with the mask's
// extension added to a name without one), 0 when cancelled or when no
// screen is open. With spanFiles an image's span file is accepted too.
int FileReq(bool saveMode, const char* title, std::string& path, ClonePoint* point, TransferOption option,
            ClonePoint* other, bool spanFiles = false);

} // namespace Tovra
