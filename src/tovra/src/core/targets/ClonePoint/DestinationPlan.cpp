#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"

#include <optional>
#include <utility>

namespace Tovra {

namespace {

// The code of an operation that reached a writer past no gate.
constexpr int kCodeNoGate = 8028;

std::optional<DestinationPlan>& currentPlan()
{
    static std::optional<DestinationPlan> plan;
    return plan;
}

} // namespace

namespace {

struct NamedRoad {
    Road road;
    const char* name;
};

constexpr NamedRoad kRoads[] = {
    {Road::Disk, "disk"},           {Road::File, "file"},   {Road::Http, "http"},      {Road::Disc, "disc"},
    {Road::Multicast, "multicast"}, {Road::Peer, "peer"},   {Road::SectorCopy, "-IR"}, {Road::EverySector, "-IA"},
    {Road::Tape, "tape"},           {Road::Menus, "menus"},
};

} // namespace

const std::vector<Road>& everyRoad()
{
    static const std::vector<Road> roads = [] {
        std::vector<Road> all;
        for (const NamedRoad& named : kRoads)
            all.push_back(named.road);
        return all;
    }();
    return roads;
}

const char* roadName(Road road)
{
    for (const NamedRoad& named : kRoads)
        if (named.road == road)
            return named.name;
    return "?";
}

const char* systemPartitionName(SystemPartition role)
{
    switch (role) {
    case SystemPartition::EfiSystem:
        return "EFI system";
    case SystemPartition::Reserved:
        return "reserved";
    case SystemPartition::BiosBoot:
        return "BIOS boot";
    }
    return "?";
}

std::string DestinationPlan::roadNames() const
{
    std::string names;
    for (const Road road : everyRoad())
        if (takes(road))
            names += (names.empty() ? "" : ", ") + std::string(roadName(road));
    return names;
}

const PlannedPartition* DestinationPlan::partitionAt(std::int64_t firstSector, std::int64_t sectorCount) const
{
    for (const PlannedPartition& planned : partitions)
        if (planned.firstSector == firstSector && planned.sectorCount == sectorCount)
            return &planned;
    return nullptr;
}

void setDestinationPlan(DestinationPlan plan)
{
    currentPlan() = std::move(plan);
}

void clearDestinationPlan()
{
    currentPlan().reset();
}

const DestinationPlan* currentDestinationPlan()
{
    const std::optional<DestinationPlan>& plan = currentPlan();
    return plan ? &*plan : nullptr;
}

const DestinationPlan* destinationPlanOf(const ClonePoint& destination)
{
    const std::optional<DestinationPlan>& plan = currentPlan();
    return plan && plan->destination == &destination ? &*plan : nullptr;
}

const DestinationPlan& requireDestinationPlan(const ClonePoint& destination)
{
    Core::TraceScope scope("requireDestinationPlan");
    if (const DestinationPlan* plan = destinationPlanOf(destination))
        return *plan;
    raiseInternalError(kCodeNoGate, "The destination was not checked before writing");
}

} // namespace Tovra
