#include "Utilities/Services/PlatformSupportManager.h"

#include <iterator>
#include <memory>
#include <new>

namespace Tovra::PlatformSupport {

namespace {

constexpr std::uint32_t kX86 = 0x19020B;
constexpr std::uint32_t kX64 = PlatformSupportManager::kArchitectureX64;
constexpr std::uint32_t kX86Second = 0x190208;
constexpr std::uint32_t kX64Second = 0x19020A;

// In every system that has both forms the 64-bit row comes first, so that a
// look-up by codes reaches it before the 32-bit row. The figures stand as the
// product lists them.
constexpr PlatformRecord kPlatforms[] = {
    {0, u"2000", 5, 0, 2171, kX86, kX86Second, 0x190212, false},
    {2, u"X64_XP", 5, 2, 2600, kX64, kX64Second, 0x190213, true},
    {1, u"XP", 5, 1, 2600, kX86, kX86Second, 0x190213, false},
    {4, u"X64_2003", 5, 2, 3790, kX64, kX64Second, 0x190214, true},
    {3, u"2003", 5, 2, 3790, kX86, kX86Second, 0x190214, false},
    {6, u"X64_VISTA", 6, 0, 6000, kX64, kX64Second, 0x190215, true},
    {5, u"VISTA", 6, 0, 6000, kX86, kX86Second, 0x190215, false},
    {8, u"X64_2008", 6, 0, 6001, kX64, kX64Second, 0x190216, true},
    {7, u"2008", 6, 0, 6001, kX86, kX86Second, 0x190216, false},
    {10, u"X64_WINDOWS7", 6, 1, 7600, kX64, kX64Second, 0x190252, true},
    {9, u"WINDOWS7", 6, 1, 7600, kX86, kX86Second, 0x190252, false},
    {11, u"X64_2008_R2", 6, 1, 7600, kX64, kX64Second, 0x190253, true},
    {13, u"X64_WINDOWS8", 6, 2, 7600, kX64, kX64Second, 0x190254, true},
    {12, u"WINDOWS8", 6, 2, 7600, kX86, kX86Second, 0x190254, false},
    {14, u"X64_2012", 6, 2, 7600, kX64, kX64Second, 0x190255, true},
    {16, u"X64_WINDOWS8_1", 6, 3, 9600, kX64, kX64Second, 0x190256, true},
    {15, u"WINDOWS8_1", 6, 3, 9600, kX86, kX86Second, 0x190256, false},
    {17, u"X64_2012_R2", 6, 3, 9600, kX64, kX64Second, 0x190257, true},
    {19, u"X64_WINDOWS10", 10, 0, 10240, kX64, kX64Second, 0x190258, true},
    {18, u"WINDOWS10", 10, 0, 10240, kX86, kX86Second, 0x190258, false},
    {20, u"X64_2016", 10, 0, 14393, kX64, kX64Second, 0x190259, true},
    {21, u"X64_2019", 10, 0, 17763, kX64, kX64Second, 0x19025A, true},
    {22, u"ANY", 0, 0, 0, 0x190201, 0x190201, 0x190201, false},
};

// The rows the listing and the look-up by codes walk: all but "ANY".
constexpr std::size_t kListedPlatforms = std::size(kPlatforms) - 1;

constexpr ArchitectureRecord kArchitectures[] = {
    {"X86", "X86", true},
    {"IA64", "IA64", false},
    {"AMD64", "X64", false},
};

const char16_t* const kUnsupported = u"UNSUPPORTED";

} // namespace

const PlatformRecord* platformTable(std::size_t& count)
{
    count = std::size(kPlatforms);
    return kPlatforms;
}

const ArchitectureRecord* architectureTable(std::size_t& count)
{
    count = std::size(kArchitectures);
    return kArchitectures;
}

PlatformSupportManager* PlatformSupportManager::create()
{
    std::unique_ptr<PlatformSupportManager> manager(new (std::nothrow) PlatformSupportManager());
    if (!manager || !manager->buildIndexes())
        return nullptr;
    return manager.release();
}

bool PlatformSupportManager::buildIndexes()
{
    for (const PlatformRecord& row : kPlatforms) {
        byNumber_.emplace(row.number, &row);
        byName_.emplace(row.name, &row);
        osCodes_[row.osCode] = true;
    }
    return true;
}

std::size_t PlatformSupportManager::getPlatformCount()
{
    return kListedPlatforms;
}

std::size_t PlatformSupportManager::getArchitectureCount()
{
    return std::size(kArchitectures);
}

bool PlatformSupportManager::findPlatform(std::int32_t number, const PlatformRecord*& record) const
{
    const auto it = byNumber_.find(number);
    record = it == byNumber_.end() ? nullptr : it->second;
    return record != nullptr;
}

bool PlatformSupportManager::getPlatformByIndex(std::size_t index, const PlatformRecord*& record) const
{
    record = nullptr;
    if (index >= byNumber_.size())
        return false;
    record = std::next(byNumber_.begin(), static_cast<std::ptrdiff_t>(index))->second;
    return true;
}

bool PlatformSupportManager::getPlatformNumber(std::u16string_view name, std::int32_t& number) const
{
    const auto it = byName_.find(name);
    if (it == byName_.end()) {
        number = kAnyPlatformNumber;
        return false;
    }
    number = it->second->number;
    return true;
}

bool PlatformSupportManager::getPlatformNameByNumber(std::int32_t number, std::u16string& name) const
{
    const PlatformRecord* record = nullptr;
    if (!findPlatform(number, record)) {
        name.clear();
        return false;
    }
    name = record->name;
    return true;
}

bool PlatformSupportManager::getPlatformName(std::uint32_t osCode, std::uint32_t architectureCode,
                                             std::u16string& name) const
{
    name = kUnsupported;
    for (std::size_t i = 0; i < kListedPlatforms; ++i) {
        const PlatformRecord& row = kPlatforms[i];
        if (row.osCode == osCode && (!row.is64Bit || row.architectureCode == architectureCode)) {
            name = row.name;
            return true;
        }
    }
    return false;
}

std::u16string PlatformSupportManager::getPlatformList() const
{
    std::u16string list = u"[ ";
    for (std::size_t i = 0; i < kListedPlatforms; ++i) {
        if (i != 0)
            list += u" | ";
        list += kPlatforms[i].name;
    }
    list += u" ]";
    return list;
}

std::string PlatformSupportManager::getArchitectureName(std::size_t index) const
{
    return index < std::size(kArchitectures) ? kArchitectures[index].name : std::string();
}

std::string PlatformSupportManager::getArchitecturePrefix(std::size_t index, bool& flag) const
{
    if (index >= std::size(kArchitectures)) {
        flag = false;
        return std::string();
    }
    flag = kArchitectures[index].flag;
    return kArchitectures[index].platformPrefix;
}

} // namespace Tovra::PlatformSupport
