#include "Filesystem/Ntfs/NTFSCollationRule.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSUpCaseTable.h"

#include <algorithm>

namespace Tovra::Filesystem {

using Core::loadLittleEndian16;
using Core::loadLittleEndian32;

namespace {

template <typename T>
int order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Folded unit by unit; the shorter first when all shared units agree.
int compareUnits(const std::uint8_t* a, std::size_t countA, const std::uint8_t* b, std::size_t countB,
                 const NTFSUpCaseTable* table)
{
    const std::size_t shared = std::min(countA, countB);
    for (std::size_t i = 0; i < shared; ++i) {
        std::uint16_t ua = loadLittleEndian16(a + 2 * i);
        std::uint16_t ub = loadLittleEndian16(b + 2 * i);
        if (table) {
            ua = (*table)[ua];
            ub = (*table)[ub];
        }
        if (ua != ub)
            return order(ua, ub);
    }
    return order(countA, countB);
}

constexpr std::size_t kFileNameLength = 0x40;
constexpr std::size_t kFileName = 0x42;

} // namespace

NTFSCollationRule::~NTFSCollationRule() = default;

int NTFSCollationRule::collate(const std::uint8_t* entryA, const std::uint8_t* entryB)
{
    const NTFSCollationKey a{entryA + 0x10, loadLittleEndian16(entryA + 0x0A)};
    const NTFSCollationKey b{entryB + 0x10, loadLittleEndian16(entryB + 0x0A)};
    return collationFunction(a, b);
}

int NTFSCollationRuleBinary::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    const std::size_t shared = std::min(a.length, b.length);
    for (std::size_t i = 0; i < shared; ++i)
        if (a.data[i] != b.data[i])
            return order(a.data[i], b.data[i]);
    return order(a.length, b.length);
}

NTFSCollationRuleFileName::NTFSCollationRuleFileName(NTFSFilesystem* filesystem, std::int32_t ruleNumber)
    : NTFSCollationRule(ruleNumber), upCase_(filesystem ? filesystem->getUpCaseTable() : nullptr)
{
}

int NTFSCollationRuleFileName::collate(const std::uint8_t* entryA, const std::uint8_t* entryB)
{
    return NTFSCollationRule::collate(entryA, entryB);
}

int NTFSCollationRuleFileName::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    // Units the key does not hold do not take part.
    auto units = [](const NTFSCollationKey& key) -> std::size_t {
        if (key.length <= kFileNameLength)
            return 0;
        return std::min<std::size_t>(key.data[kFileNameLength], (key.length - std::min<std::size_t>(key.length, kFileName)) / 2);
    };
    return compareUnits(a.data + kFileName, units(a), b.data + kFileName, units(b), upCase_.get());
}

NTFSCollationRuleWString::NTFSCollationRuleWString(NTFSFilesystem* filesystem, std::int32_t ruleNumber)
    : NTFSCollationRule(ruleNumber), filesystem_(filesystem)
{
}

int NTFSCollationRuleWString::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    if (!filesystem_)
        return 0;
    if (!upCase_)
        upCase_ = filesystem_->getUpCaseTable();
    return compareUnits(a.data, a.length / 2u, b.data, b.length / 2u, upCase_.get());
}

int NTFSCollationRuleWString::compareStrings(const char16_t* a, std::size_t countA, const char16_t* b,
                                             std::size_t countB)
{
    if (!filesystem_)
        return 0;
    if (!upCase_)
        upCase_ = filesystem_->getUpCaseTable();
    countA &= 0xFFFF;
    countB &= 0xFFFF;
    const std::size_t shared = std::min(countA, countB);
    for (std::size_t i = 0; i < shared; ++i) {
        std::uint16_t ua = static_cast<std::uint16_t>(a[i]);
        std::uint16_t ub = static_cast<std::uint16_t>(b[i]);
        if (upCase_) {
            ua = (*upCase_)[ua];
            ub = (*upCase_)[ub];
        }
        if (ua != ub)
            return order(ua, ub);
    }
    return order(countA, countB);
}

int NTFSCollationRuleU32::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    if (a.length < 4 || b.length < 4)
        return 0;
    return order(loadLittleEndian32(a.data), loadLittleEndian32(b.data));
}

int NTFSCollationRuleQuotaSid::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    const std::size_t shared = std::min(a.length, b.length);
    for (std::size_t i = 0; i < shared; ++i)
        if (a.data[i] != b.data[i])
            return order(a.data[i], b.data[i]);
    return order(a.length, b.length);
}

int NTFSCollationRuleSecurityDescriptorHash::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    if (a.length < 8 || b.length < 8)
        return 0;
    const int byHash = order(loadLittleEndian32(a.data), loadLittleEndian32(b.data));
    return byHash != 0 ? byHash : order(loadLittleEndian32(a.data + 4), loadLittleEndian32(b.data + 4));
}

int NTFSCollationRuleU32Sequence::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    const std::size_t wordsA = a.length / 4u;
    const std::size_t wordsB = b.length / 4u;
    const std::size_t shared = std::min(wordsA, wordsB);
    for (std::size_t i = 0; i < shared; ++i) {
        const std::uint32_t wa = loadLittleEndian32(a.data + 4 * i);
        const std::uint32_t wb = loadLittleEndian32(b.data + 4 * i);
        if (wa != wb)
            return order(wa, wb);
    }
    return order(wordsA, wordsB);
}

int NTFSCollationRuleGUID::collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b)
{
    if (a.length < 16 || b.length < 16)
        return 0;
    int result = order(loadLittleEndian32(a.data), loadLittleEndian32(b.data));
    if (result == 0)
        result = order(loadLittleEndian16(a.data + 4), loadLittleEndian16(b.data + 4));
    if (result == 0)
        result = order(loadLittleEndian16(a.data + 6), loadLittleEndian16(b.data + 6));
    if (result == 0)
        result = order(a.data[8], b.data[8]);
    if (result == 0)
        result = order(a.data[9], b.data[9]);
    for (int i = 15; result == 0 && i >= 10; --i)
        result = order(a.data[i], b.data[i]);
    return result;
}

} // namespace Tovra::Filesystem
