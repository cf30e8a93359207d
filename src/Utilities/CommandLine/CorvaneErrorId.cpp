#include "Utilities/CommandLine/CorvaneErrorId.h"

#include "Core/Trace.h"

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "CorvaneErrorId";

struct SwitchIds {
    const char* name;
    std::uint32_t syntaxErrorId;
    std::uint32_t helpId;
};

// Utilities message table (0x04....).
constexpr SwitchIds kBaseSwitches[] = {
    {"CLASSLOGTERSE", 0x40400, 0x40401},
    {"CLASSLOGMEDIUM", 0x40402, 0x40403},
    {"CLASSLOGVERBOSE", 0x40404, 0x40405},
    {"CLASSLOG", 0x40406, 0x40407},
    {"CLASSLOGFILE", 0x40408, 0x40409},
    {"CLASSLOGFILECOMMIT", 0x4040A, 0x4040B},
    {"CSB", 0x40200, 0x40201},
    {"CSN", 0x40202, 0x40203},
    {"CSS", 0x40204, 0x40205},
    {"CSU", 0x40206, 0x40207},
    {"CACHEFLUSHSIZE", 0x4020C, 0x4020D},
    {"CFS", 0x4020C, 0x4020D},
    {"MD", 0x4020E, 0x4020F},
    {"MEMDISK", 0x4020E, 0x4020F},
    {"BUFFERSIZE", 0x40208, 0x40209},
    {"MEMORYDISK", 0x4020E, 0x4020F},
};

// Disk library message table (0x05....).
constexpr SwitchIds kDiskLevelSwitches[] = {
    {"NOSCSI", 0x50304, 0x50305},
    {"NO1394", 0x50302, 0x50303},
    {"NOUSB", 0x50300, 0x50301},
    {"OSVOL", 0x51600, 0x51601},
    {"DISKVOL", 0x51602, 0x51603},
    {"VDW", 0x51500, 0x51501},
    {"FNS", 0x50400, 0x50401},
    {"FFS", 0x50402, 0x50403},
    {"FNX", 0x50500, 0x50501},
    {"FFX", 0x50502, 0x50503},
    {"FNI", 0x50600, 0x50601},
    {"FFI", 0x50602, 0x50603},
    {"FNA", 0x50700, 0x50701},
    {"DL", 0x50800, 0x50801},
    {"NOIDE", 0x51000, 0x51001},
    {"FORCE1394", 0x50900, 0x50901},
    {"SPBLENGTH", 0x51100, 0x51101},
    {"FORCEUSB", 0x51200, 0x51201},
    {"USBTIMEOUT", 0x51300, 0x51301},
};

// Filesystem message table (0x11....).
constexpr SwitchIds kFilesystemLevelSwitches[] = {
    {"OSFS", 0x110100, 0x110101},
    {"DISKFS", 0x110102, 0x110103},
};

constexpr SwitchIds kFullLevelSwitches[] = {
    {"CP", 0x40900, 0x40901},
    {"AD", 0x4020A, 0x4020B},
};

} // namespace

CorvaneErrorId::CorvaneErrorId()
{
    Tovra::Core::TraceScope scope(kClassName, "constructor");
    for (const SwitchIds& entry : kBaseSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

CorvaneErrorId::~CorvaneErrorId() = default;

const char* CorvaneErrorId::getName() const
{
    return kClassName;
}

void CorvaneErrorId::insert(const char* switchName, std::uint32_t syntaxErrorId, std::uint32_t helpId)
{
    mIds.emplace(switchName, MessageIds(syntaxErrorId, helpId));
}

std::uint32_t CorvaneErrorId::getSyntaxErrorId(const std::string& switchName) const
{
    Tovra::Core::TraceScope scope(kClassName, "getSyntaxErrorId");
    const auto it = mIds.find(switchName);
    return it == mIds.end() ? 0 : it->second.first;
}

std::uint32_t CorvaneErrorId::getHelpId(const std::string& switchName) const
{
    Tovra::Core::TraceScope scope(kClassName, "getHelpId");
    const auto it = mIds.find(switchName);
    return it == mIds.end() ? 0 : it->second.second;
}

std::vector<std::uint32_t> CorvaneErrorId::getAllHelpIds() const
{
    Tovra::Core::TraceScope scope(kClassName, "getAllHelpIds");
    std::vector<std::uint32_t> ids;
    ids.reserve(mIds.size());
    for (const auto& entry : mIds) {
        ids.push_back(entry.second.second);
    }
    return ids;
}

void CorvaneErrorId::addDiskLevelSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "addDiskLevelSwitches");
    for (const SwitchIds& entry : kDiskLevelSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

void CorvaneErrorId::addFilesystemLevelSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "addFilesystemLevelSwitches");
    for (const SwitchIds& entry : kFilesystemLevelSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

void CorvaneErrorId::addFullLevelSwitches()
{
    Tovra::Core::TraceScope scope(kClassName, "addFullLevelSwitches");
    for (const SwitchIds& entry : kFullLevelSwitches) {
        insert(entry.name, entry.syntaxErrorId, entry.helpId);
    }
}

} // namespace Tovra::Utilities
