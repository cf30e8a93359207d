// The level-0 service that maps switch names to the ids of their syntax-error
// and help messages.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Utilities {

class StringTable;

// The message tables of the disk library (ids 0x05....) and of the
// filesystem layer (0x11....); they hold the texts of the service-level
// switches entered below. Other messages of those tables go in there too.
const StringTable& getDiskLibraryStringTable();
const StringTable& getFilesystemStringTable();

class CorvaneErrorId : public Corvane::CorvaneObject {
public:
    // Fills the map with the Utilities-level switches that take values and
    // the logging and generic-setting switches.
    CorvaneErrorId();
    ~CorvaneErrorId() override;

    // "CorvaneErrorId"
    const char* getName() const override;

    // The syntax-error id of the switch, or 0 when it is unknown. Names are
    // compared with regard to case; callers pass upper-cased names.
    std::uint32_t getSyntaxErrorId(const std::string& switchName) const;
    // The help id of the switch, or 0 when it is unknown.
    std::uint32_t getHelpId(const std::string& switchName) const;
    // The help ids of all entries in name order, duplicates included.
    std::vector<std::uint32_t> getAllHelpIds() const;

    // Called as the service levels come up; names already present keep
    // their entry.
    void addDiskLevelSwitches();
    void addFilesystemLevelSwitches();
    void addFullLevelSwitches();

private:
    // {syntax-error id, help id}
    using MessageIds = std::pair<std::uint32_t, std::uint32_t>;

    void insert(const char* switchName, std::uint32_t syntaxErrorId, std::uint32_t helpId);

    std::map<std::string, MessageIds> mIds;
};

} // namespace Tovra::Utilities
