// The progress screens of a running operation: the numbers computed from
// the engine's sector counters, the progress line, and the statistics and
// details boxes.
#pragma once

#include "tovra/src/core/interface/screens/ProgressState.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class ClonePoint;
class LegacyInterface;
class ProgressCallback;

// The progress screens the interface object paints on its main window, and
// the listener that keeps the name of the file being copied.
class ProgressScreens {
public:
    explicit ProgressScreens(LegacyInterface& ui);
    ~ProgressScreens();
    ProgressScreens(const ProgressScreens&) = delete;
    ProgressScreens& operator=(const ProgressScreens&) = delete;

    // The interface's own progress listener: it keeps the name of the file
    // being copied for the progress screen's current-file box.
    ProgressCallback* getProgressListener();
    // "<number> <text>" as the current file, through the listener; the
    // message's text for notifyFileMessage.
    void notifyFileText(std::int64_t number, const char* text);
    void notifyFileMessage(std::int64_t number, std::uint32_t messageId);
    // The progress screen's current-partition row for the source's current
    // partition (nothing under quiet, without the screen or where the
    // screen's layout has no such row).
    void paintPartitionDetails(ClonePoint* source, ClonePoint* destination);
    // "Current operation" and the text below the progress screen's boxes.
    void showCurrentOperation(const char* text);
    // Closes the progress bar and the file box and zeroes the record.
    void resetProgressRecord();
    // The progress screen's area of the main window cleared.
    void clearProgressArea();
    // The numbers, the bar, the blind line and the window title.
    void paintPercentCopied();
    // The progress screen of a disk-level or partition-level operation.
    void paintProgressScreen(ClonePoint* source, ClonePoint* destination);
    void paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition);
    // Moves the bar when the percentage changed.
    void setProgressValue(int percent);
    // The logo blinks now and then while the numbers are repainted.
    void animateLogo();

private:
    LegacyInterface& ui_;
    std::unique_ptr<ProgressCallback> listener_;
};

// Recomputes the record from the current source's counters; true when the
// percentage moved by a whole step (the first call after a new progress
// line always does).
bool GetProgressInfo(LegacyInterface& ui, ProgressInfo* record);
// Creates or resets the progress bar and prints its scale.
void PaintProgressLine(LegacyInterface& ui);

// The text of a point's drive: "<where> drive [n], m MB".
std::string progressDriveLine(ClonePoint& point, const char* where);
// The point's current partition: "n/m Type:xx [type], Size: s MB" and its
// stored volume name; empty when it has none.
std::string partitionDetails(ClonePoint& point);

} // namespace Tovra
