// The clone engine as a test registers it ("TovraClonerImpl"): it does
// nothing and answers with the points it is given.
#pragma once

#include "Core/CorvaneObject.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Testing {

class QuietCloneEngine : public CloneEngineCalls, public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "TovraClonerImpl"; }
    void displayMessage(std::uint32_t, ...) override {}
    void clearMessage() override {}
    void paintProgressScreen(ClonePoint*, ClonePoint*) override {}
    void paintProgressScreen2(ClonePoint*, ClonePoint*, ClonePoint*) override {}
    void paintPercentCopied() override {}
    void askQuestion(const char*, const char*) override {}
    ClonePoint* getCurrentSource() const override { return source; }
    ClonePoint* getCurrentDestination() const override { return destination; }
    ClonePoint* getDefaultDestination() const override { return nullptr; }
    int getCurrentDestinationDrive() const override { return 0; }
    void resetClonePoints(bool) override {}
    void onProgress0(std::uint64_t) override {}
    void onMessage(const std::string&) override {}
    void prePartitionClone(ClonePoint*) override {}
    void postPartitionClone(ClonePoint*) override {}
    void preFileClone(ClonePoint*, const std::u16string&, std::uint64_t) override {}
    void fileClone(ClonePoint*, const std::u16string&) override {}
    void postFileClone(ClonePoint*, const std::u16string&) override {}
    void recordBadSectors(Disk::BlockDevice&, std::uint64_t, std::vector<std::uint64_t>&) override {}

    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;
};

} // namespace Tovra::Testing
