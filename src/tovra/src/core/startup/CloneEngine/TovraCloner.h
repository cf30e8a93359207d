// The clone engine's interface: the current and default clone points and
// the progress listeners it forwards to.
#pragma once

#include "tovra/src/core/run/Progress/CloneEngineCalls.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class GError;

class TovraCloner : public CloneEngineCalls {
public:
    // Builds the default source and destination and makes them current.
    TovraCloner();
    TovraCloner(const TovraCloner&) = delete;
    TovraCloner& operator=(const TovraCloner&) = delete;
    ~TovraCloner() override;

    // Slots 0-6 go to every listener in order; slot 7 is the engine's own.
    void onProgress0(std::uint64_t value) override;
    void onMessage(const std::string& text) override;
    void prePartitionClone(ClonePoint* point) override;
    void postPartitionClone(ClonePoint* point) override;
    void preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t count) override;
    void fileClone(ClonePoint* point, const std::u16string& name) override;
    void postFileClone(ClonePoint* point, const std::u16string& name) override;
    void recordBadSectors(Disk::BlockDevice& partition, std::uint64_t count,
                          std::vector<std::uint64_t>& badSectors) override;

    virtual std::shared_ptr<GError> copy(bool flushCaches) = 0;

    void resetClonePoints(bool keepSettings) override;

    bool addListener(ProgressCallback* listener);
    bool removeListener(ProgressCallback* listener);

    ClonePoint* getCurrentSource() const noexcept override { return currentSource_; }
    ClonePoint* getCurrentDestination() const noexcept override { return currentDestination_; }
    ClonePoint* getDefaultSource() const noexcept { return defaultSource_.get(); }
    ClonePoint* getDefaultDestination() const noexcept override { return defaultDestination_.get(); }
    int getCurrentDestinationDrive() const override;
    // The engine owns a point made current until it returns to the defaults.
    void setCurrentSource(ClonePoint* point) noexcept { currentSource_ = point; }
    void setCurrentDestination(ClonePoint* point) noexcept { currentDestination_ = point; }
    bool operationChosen() const noexcept { return currentSource_ != defaultSource_.get(); }

protected:
    // Shows a status text (the interface's status line).
    virtual void showStatus(const std::string& text);
    void dropCurrentPoints();

private:
    template <class Call>
    void forEachListener(Call call);

    ClonePoint* currentSource_ = nullptr;
    std::unique_ptr<ClonePoint> defaultSource_;
    ClonePoint* currentDestination_ = nullptr;
    std::unique_ptr<ClonePoint> defaultDestination_;
    std::vector<ProgressCallback*> listeners_;
};

// The surface scan of recordBadSectors: runs of at most 127 sectors, each
// verified uncached; a run that fails is verified sector by sector. status
// gets the remaining count before every 50th run.
void scanSurface(Disk::BlockDevice& device, std::uint64_t count, std::vector<std::uint64_t>& badSectors,
                 void (*status)(void* context, std::uint64_t remaining), void* context);

} // namespace Tovra
