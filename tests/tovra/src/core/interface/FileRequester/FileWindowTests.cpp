// The file requester over a machine whose C: is a folder: listing by file
// type, moving up and into folders by typed names, names completed with
// the mask's extension, files refused in open mode, and Escape.
#include "tovra/src/core/interface/FileRequester/FileWindow.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/operations/Switches/CountryInfo.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/Settings/SettingKeys.h"

#include "tovra/src/core/interface/screens/PathText.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/system/Text.h"

#include "QuietDevice.h"
#include "interface/screens/ScreenMachineFixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

class FileRequester : public Testing::ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        std::filesystem::create_directories(folder_ / "C" / "images");
        std::ofstream(folder_ / "C" / "notes.txt") << "notes";
        std::ofstream(folder_ / "C" / "old.TOV") << std::string(4096, 'Z');
        std::ofstream(folder_ / "C" / "disk.vmdk") << std::string(4096, '\0');
        std::ofstream(folder_ / "C" / "images" / "inner.TOV") << std::string(100, 'Z');
    }

    static FileWindow* openRequester() { return openWindow<FileWindow>(); }
    // The names the requester lists, read while it waits.
    static void recordListing(std::set<std::string>& into)
    {
        then([&into] {
            FileWindow* window = openRequester();
            ASSERT_NE(window, nullptr);
            into.clear();
            for (const ListItem* r = window->list.firstItem; r != nullptr; r = r->next) {
                std::string plain;
                StripFormatCodes(r->text.c_str(), plain);
                into.insert(plain.substr(plain.find_first_not_of(' ')));
            }
        });
    }
    // Chooses the file type of the index with the type list's keys.
    static void chooseType(int steps)
    {
        then([steps] {
            FileWindow* window = openRequester();
            ASSERT_NE(window, nullptr);
            ListItem* row = window->typeList.dropDown()->firstItem;
            for (int i = 0; i < steps; ++i)
                row = row->next;
            Cycle::SetCurrent(&window->typeList, row);
            SendMsg(&window->typeList, window, Msg::kValue, std::uint64_t(steps), true);
        });
    }

    static void erase(int count)
    {
        for (int i = 0; i < count; ++i)
            press(Usage::kBackspace);
    }
};

// Names the partition keyed "2:1", which has no letter, "2:1:".
class LetterlessDriveDevice : public Testing::QuietDevice {
public:
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override
    {
        std::memset(&info, 0, sizeof info);
        if (name.rfind("2:1\\", 0) != 0)
            return false;
        std::strcpy(info.path, "2:1:");
        return true;
    }
};

// The current-path line shows the path with its drive as the requester's
// device names it; a path on no drive it knows, and any path without a
// device (and without an engine), as given.
TEST(FileRequesterPathLine, ThePathIsShownWithItsDriveAsTheDeviceNamesIt)
{
    Corvane::CorvaneMgr manager(false);
    ASSERT_TRUE(manager.addObject(new Utilities::ResourceManager(), false));
    LetterlessDriveDevice device;
    const std::pair<const char*, const char*> cases[] = {
        {"2:1\\x", "2:1:\\x"},
        {"2:1\\images\\*.TOV", "2:1:\\images\\*.TOV"},
        {"3:1\\x", "3:1\\x"},
        {"@CD-R1", "@CD-R1"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(currentPathLine(&device, path), std::string("Current path is |c08 ") + shown) << path;
    EXPECT_EQ(currentPathLine(nullptr, "2:1\\x"), "Current path is |c08 2:1\\x");
}

TEST_F(FileRequester, EachFileTypeListsItsFilesAndScanningListsOnlyImages)
{
    std::set<std::string> tov, scan, all;
    recordListing(tov);
    chooseType(0);
    recordListing(scan);
    chooseType(8);
    recordListing(all);
    press(Usage::kEscape);
    std::string path = "C:\\";
    EXPECT_EQ(FileReq(false, "Image file name to restore from", path, nullptr, OPTION_NONE, nullptr), 0);
    EXPECT_EQ(path, "C:\\") << "a cancelled requester leaves the path";
    EXPECT_EQ(tov, (std::set<std::string>{"images", "old.TOV"}));
    EXPECT_EQ(scan, (std::set<std::string>{"images", "disk.vmdk"}));
    EXPECT_EQ(all, (std::set<std::string>{"images", "old.TOV", "disk.vmdk", "notes.txt"}));
}

TEST_F(FileRequester, TypedFoldersAreEnteredAndLeftAndASavedNameGetsTheMaskExtension)
{
    std::set<std::string> inside, back;
    type("images");
    press(Usage::kEnter);
    recordListing(inside);
    type("..\\");
    press(Usage::kEnter);
    recordListing(back);
    // The name box refuses what a file name may not hold: , ; =
    type("my");
    for (const std::uint32_t refused : {0x36u, 0x33u, 0x2Eu})
        press(refused);
    type(" image");
    press(Usage::kEnter);
    std::string path = "C:\\";
    ASSERT_EQ(FileReq(true, "File name to copy image to", path, nullptr, OPTION_NONE, nullptr), 1);
    EXPECT_EQ(inside, (std::set<std::string>{"..", "inner.TOV"}));
    EXPECT_EQ(back, (std::set<std::string>{"images", "old.TOV"}));
    EXPECT_EQ(path, "C:\\myimage.TOV");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "C" / "myimage.TOV")) << "the requester makes no file";
}

TEST_F(FileRequester, OpenModeAcceptsOnlyImagesAndRefusesAFolderThatIsNotThere)
{
    type("old.tov");
    press(Usage::kEnter);
    press(Usage::kEnter); // the error's OK
    erase(7);
    type("missing\\x.tov");
    press(Usage::kEnter);
    press(Usage::kEnter);
    erase(13);
    type("disk.vmdk");
    press(Usage::kEnter);
    std::string path;
    ASSERT_EQ(FileReq(false, "Image file name to restore from", path, nullptr, OPTION_NONE, nullptr), 1);
    EXPECT_EQ(path, "C:\\disk.vmdk");
    ASSERT_EQ(requestersSeen().size(), 2u);
    EXPECT_NE(requestersSeen()[0].find("old.TOV is not a"), std::string::npos) << requestersSeen()[0];
    EXPECT_NE(requestersSeen()[1].find("or non-existing directory!"), std::string::npos) << requestersSeen()[1];
}

TEST_F(FileRequester, AFileReachedByKeysIsNamedButNotTakenAndAFolderRowNamesNothing)
{
    std::string onFile, backOnFolder;
    press(Usage::kDown); // from "images" to "old.TOV"
    then([&onFile] { onFile = openRequester()->nameBox.GetText(); });
    press(Usage::kUp); // back on "images"
    then([&backOnFolder] { backOnFolder = openRequester()->nameBox.GetText(); });
    press(Usage::kEscape);
    std::string path = "C:\\";
    EXPECT_EQ(FileReq(false, "Image file name to restore from", path, nullptr, OPTION_NONE, nullptr), 0);
    EXPECT_EQ(onFile, "old.TOV");
    EXPECT_EQ(backOnFolder, "old.TOV");
    EXPECT_TRUE(requestersSeen().empty());
}

// Highlighting an image to restore from shows its description; a file
// that is no image, and a file typed over, show none.
TEST_F(FileRequester, AHighlightedImageShowsItsDescription)
{
    DumpHeaderFields fields;
    fields.compression = 3;
    fields.timeStamp = 0x11223344;
    fields.driveSize = 0x1000;
    fields.description = "Monday's backup";
    std::vector<std::uint8_t> header(4096, 0);
    encodeDumpHeader(fields, header.data());
    std::ofstream(folder_ / "C" / "described.TOV", std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::string onImage, onOther, backOnImage, typedOver;
    const auto shown = [](std::string& into) { then([&into] { into = openRequester()->description->GetText(); }); };
    press(Usage::kDown); // from "images" to "described.TOV"
    shown(onImage);
    press(Usage::kDown); // "old.TOV", no image
    shown(onOther);
    press(Usage::kUp);
    shown(backOnImage);
    type("x");
    shown(typedOver);
    press(Usage::kEscape);
    std::string path = "C:\\";
    EXPECT_EQ(FileReq(false, "Image file name to restore from", path, nullptr, OPTION_NONE, nullptr), 0);
    EXPECT_EQ(onImage, "Monday's backup");
    EXPECT_EQ(onOther, "");
    EXPECT_EQ(backOnImage, "Monday's backup");
    EXPECT_EQ(typedOver, "");
}

TEST_F(FileRequester, ASavedImageTakesItsDescriptionUnlessItIsTooLong)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    const auto describe = [](std::string text) {
        then([text] { openRequester()->description->SetText(text.c_str()); });
    };
    const auto enterName = [](std::string name) {
        then([] { openRequester()->nameBox.BeginEdit(0); });
        type(name);
        press(Usage::kEnter);
    };
    // Words, so that the lines wrap at their blanks.
    std::string words;
    while (words.size() < 300)
        words += "word ";
    describe(words.substr(0, 255));
    enterName("cap");
    press(Usage::kEnter); // the error's OK
    describe(words.substr(0, 254));
    then([] { openRequester()->nameBox.SetText("", false); });
    enterName("cap");
    std::string path = "C:\\";
    ASSERT_EQ(FileReq(true, "File name to copy image to", path, nullptr, OPTION_NONE, nullptr), 1);
    EXPECT_EQ(path, "C:\\cap.TOV");
    EXPECT_EQ(store.get(Utilities::Keys::kImageFileDescription), words.substr(0, 254));
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_NE(requestersSeen()[0].find("shorter than 255"), std::string::npos) << requestersSeen()[0];

    // Typed in the box and cancelled: no description is kept.
    then([] { openRequester()->description->BeginEdit(false); });
    type("first");
    press(Usage::kEscape);
    EXPECT_EQ(FileReq(true, "File name to copy image to", path, nullptr, OPTION_NONE, nullptr), 0);
    EXPECT_EQ(store.get(Utilities::Keys::kImageFileDescription), "");
}

// The date column's format from the locale's order, separators and clock;
// the twelve-hour format when the locale cannot be read.
TEST(ListingDateFormat, TheLocalesOrderSeparatorsAndClockMakeTheFormat)
{
    struct Case {
        int order;
        const char* date;
        const char* time;
        int clock;
        const char* format;
    };
    const Case cases[] = {
        {0, "/", ":", 0, "%m/%d/%Y %I:%M:%S %p"}, {1, ".", ":", 1, "%d.%m.%Y %H:%M:%S"},
        {2, "-", ".", 1, "%Y-%m-%d %H.%M.%S"},    {1, "/", ":", 0, "%d/%m/%Y %I:%M:%S %p"},
        {5, "%", "", 1, "%m%%%d%%%Y %H%M%S"},
    };
    for (const Case& c : cases) {
        CountryInfo info;
        info.dateFormat = std::uint16_t(c.order);
        std::snprintf(info.dateSeparator, sizeof info.dateSeparator, "%s", c.date);
        std::snprintf(info.timeSeparator, sizeof info.timeSeparator, "%s", c.time);
        info.timeFormat = std::uint8_t(c.clock);
        EXPECT_EQ(listingDateFormat(&info), c.format);
    }
    EXPECT_EQ(listingDateFormat(nullptr), "%m/%d/%Y %I:%M:%S %p");
}

} // namespace
} // namespace Tovra
