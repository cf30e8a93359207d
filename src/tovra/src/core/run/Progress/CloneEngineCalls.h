// The clone engine as the code below it calls it: its listeners, its
// messages and progress screens, and its clone points.
#pragma once

#include "tovra/src/core/run/Progress/ProgressCallback.h"

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;
struct ProgressSink;

class CloneEngineCalls : public ProgressCallback {
public:
    // The message with its arguments, as the message table formats it.
    virtual void displayMessage(std::uint32_t id, ...) = 0;
    virtual void clearMessage() = 0;
    virtual void paintProgressScreen(ClonePoint* source, ClonePoint* destination) = 0;
    virtual void paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition) = 0;
    virtual void paintPercentCopied() = 0;
    // In sure mode the text goes to the listeners instead.
    virtual void askQuestion(const char* title, const char* text) = 0;

    virtual ClonePoint* getCurrentSource() const = 0;
    virtual ClonePoint* getCurrentDestination() const = 0;
    virtual ClonePoint* getDefaultDestination() const = 0;
    // The drive number of the current destination's drive record; 0 without
    // a current destination.
    virtual int getCurrentDestinationDrive() const = 0;
    // Deletes current points that are not the defaults, makes the defaults
    // current and resets them.
    virtual void resetClonePoints(bool keepSettings) = 0;
    // NTFS partitions go into an image whose spans are swapped by hand.
    virtual bool dumpingNtfsPartitionsToSwappableMedia() { return false; }
    // The line of numbers of the running step on the console, with the
    // sink's times; nothing by default.
    virtual void showProgressLine(ProgressSink&) {}
    // A point's current partition as the progress screens name it; empty
    // by default.
    virtual std::string partitionText(ClonePoint&) const { return {}; }
    // The description the user gave an image: kept as the setting and
    // given to the current image point; false when refused or no image
    // took it (nothing by default).
    virtual bool setTovDescription(const std::string&) { return false; }
};

} // namespace Tovra
