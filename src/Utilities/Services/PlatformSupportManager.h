// The table of the Windows platforms the program knows, and the service that
// answers look-ups in it by number, name and codes.
//
// Everything a class deriving from the service needs is inline here, so that
// a test double of the service links without the Utilities library.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Tovra::PlatformSupport {

struct PlatformRecord {
    std::int32_t number;
    const char16_t* name;
    std::int32_t majorVersion;
    std::int32_t minorVersion;
    std::int32_t build;
    std::uint32_t architectureCode;
    std::uint32_t secondArchitectureCode;
    std::uint32_t osCode;
    bool is64Bit; // the "X64_" rows
};

struct ArchitectureRecord {
    const char* name;
    const char* platformPrefix;
    bool flag;
};

class PlatformSupportManager : public Corvane::CorvaneObject {
public:
    // Architecture code of the 64-bit rows.
    static constexpr std::uint32_t kArchitectureX64 = 0x19020C;
    // Number of the "ANY" row, given for an unknown name.
    static constexpr std::int32_t kAnyPlatformNumber = 22;

    // A new service with its indexes built, or null when they cannot be.
    static PlatformSupportManager* create();

    ~PlatformSupportManager() override = default;

    // "PlatformSupportManager"
    const char* getName() const override { return "PlatformSupportManager"; }

    // The rows before "ANY": 22.
    static std::size_t getPlatformCount();
    // 3.
    static std::size_t getArchitectureCount();

    // Through the number index; false (and null) for an unknown number.
    bool findPlatform(std::int32_t number, const PlatformRecord*& record) const;
    // The index-th record in ascending number order; false beyond the end.
    bool getPlatformByIndex(std::size_t index, const PlatformRecord*& record) const;
    // Exact, case-sensitive name; false and kAnyPlatformNumber when unknown.
    bool getPlatformNumber(std::u16string_view name, std::int32_t& number) const;
    // False and an empty name for an unknown number.
    bool getPlatformNameByNumber(std::int32_t number, std::u16string& name) const;
    // The first listed row of the operating system whose architecture fits
    // (a 32-bit row takes any architecture code, a 64-bit row only its own);
    // false and "UNSUPPORTED" when there is none. "ANY" is never found.
    bool getPlatformName(std::uint32_t osCode, std::uint32_t architectureCode, std::u16string& name) const;
    // "[ 2000 | X64_XP | ... | X64_2019 ]" in table order.
    std::u16string getPlatformList() const;
    // Empty for an index beyond the architecture table.
    std::string getArchitectureName(std::size_t index) const;
    // The platform prefix and flag; empty and false beyond the table.
    std::string getArchitecturePrefix(std::size_t index, bool& flag) const;

    // Whether some row carries this operating-system code.
    bool isKnownOsCode(std::uint32_t osCode) const { return osCodes_.count(osCode) != 0; }

protected:
    // Empty indexes; create() builds them.
    PlatformSupportManager() = default;

private:
    bool buildIndexes();

    std::map<std::int32_t, const PlatformRecord*> byNumber_;
    std::map<std::u16string, const PlatformRecord*, std::less<>> byName_;
    std::map<std::uint32_t, bool> osCodes_;
};

// The whole platform table including "ANY" (23 rows), and the architectures.
const PlatformRecord* platformTable(std::size_t& count);
const ArchitectureRecord* architectureTable(std::size_t& count);

} // namespace Tovra::PlatformSupport
