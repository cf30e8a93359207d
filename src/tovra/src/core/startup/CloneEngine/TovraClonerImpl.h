// The clone engine service: the operation loop, the reset between
// operations, the statistics report and the forwarders to the interface.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"
#include "Core/CorvaneObject.h"
#include "tovra/src/core/startup/CloneEngine/TovraCloner.h"

#include <cstdarg>
#include <iosfwd>
#include <memory>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra {

class ConsoleProgress;
class OldTovraUI;
class deviceCommand;

class TovraClonerImpl : public TovraCloner, public Corvane::CorvaneObject {
public:
    // With an interface, its texts are loaded and its progress listener
    // becomes the first listener; without, the progress and the status
    // texts go to the console.
    TovraClonerImpl(Corvane::CorvaneMgr& manager, OldTovraUI* ui);
    ~TovraClonerImpl() override;

    const char* getName() const override { return "TovraClonerImpl"; }
    // dumpClonePoints.
    std::ostream& diagnostic(std::ostream& out) override;

    // Runs the operation of the current points.
    std::shared_ptr<GError> copy(bool flushCaches) override;
    virtual void prepareClonePoints(bool keepSettings);

    // The operation loop. result: the error that ended it, or none;
    // exitCode: 0 unless the run state asks otherwise.
    void runMainScript(std::shared_ptr<GError>& result, bool* rebootRequested, int* exitCode);
    void ResetState(bool* rebootRequested);
    std::shared_ptr<GError> chooseOperation(bool& stop);
    void processDriveMatchingArguments();
    // "TVRASTAT.TXT" or "Tovra::DumpLogFile".
    void statDump();
    void dumpClonePoints(std::ostream& out);

    void displayMessage(std::uint32_t id, ...) override;
    void showStatusText(const std::u16string& text);
    void clearMessage() override;
    void paintProgressScreen(ClonePoint* source, ClonePoint* destination) override;
    void paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition) override;
    void paintPercentCopied() override;
    void askQuestion(const char* title, const char* text) override;
    ClonePoint* findClonePointByDevice(deviceCommand* device);

    // An operation chosen in the interface runs as the switch text a user
    // would type, through the switch passes and one cycle of the loop.
    std::shared_ptr<GError> runCloneCommand(TransferOption code, const std::u16string& source,
                                            const std::u16string& destination);
    std::shared_ptr<GError> runCheckImageCommand(const std::u16string& path);
    // crcFile and listFile default to "TOVRA.CRC" and "TOVRA.LS"; both are
    // emptied afterwards.
    std::shared_ptr<GError> runCrc32Command(TransferOption code, const std::u16string& source, std::string& crcFile,
                                            std::string& listFile);
    std::shared_ptr<GError> runCommandText(TransferOption code, const std::string& text);
    // A description of 256 characters or more is refused.
    bool setTovDescription(const std::string& text) override;
    // An image the interface checks, opened to read; none when refused.
    std::unique_ptr<ClonePoint> openImageToCheck(const std::string& path);
    // Whether the file is an image, with its description.
    static bool isImageFile(const std::string& name, std::string* descriptionOut);

    // NTFS partitions go into an image whose spans are swapped by hand.
    bool dumpingNtfsPartitionsToSwappableMedia() override;

    OldTovraUI* getInterface() const noexcept { return ui_; }
    // The interface made after the engine, when the run wants its menus:
    // it shows the progress and the status texts from now on.
    void attachInterface(OldTovraUI& ui);

    void showProgressLine(ProgressSink& sink) override;
    std::string partitionText(ClonePoint& point) const override;

protected:
    void showStatus(const std::string& text) override;

private:
    // The status line, or its console form without the interface.
    void showStatusLine(const char* text);

    Corvane::CorvaneMgr& manager_;
    OldTovraUI* ui_ = nullptr;
    ProgressCallback* uiListener_ = nullptr;
    // The console's progress while there is no interface.
    std::unique_ptr<ConsoleProgress> console_;
};

// The clone engine that getCloneEngine (RunState/TovraState.h) finds.
TovraClonerImpl* getTovraClonerImpl(Corvane::CorvaneMgr& manager);

// The switch texts of the interface's operations.
std::string cloneCommandText(TransferOption code, const std::string& source, const std::string& destination);
std::string checkImageCommandText(const std::string& path);
std::string crc32CommandText(TransferOption code, const std::string& source, const std::string& crcFile,
                             const std::string& listFile);

// The message id for a volume-identification error code.
std::uint32_t mapLfoVolumeIdErrorToTovraErrorId(int code);

} // namespace Tovra
