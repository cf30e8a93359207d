// The collation rules of NTFS indexes, one class per rule number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSUpCaseTable;

struct NTFSCollationKey {
    const std::uint8_t* data;
    std::uint16_t length;
};

class NTFSCollationRule {
public:
    explicit NTFSCollationRule(std::int32_t ruleNumber) : ruleNumber_(ruleNumber) {}
    virtual ~NTFSCollationRule();

    // Index entries: the key at 0x10, its length at 0x0A.
    virtual int collate(const std::uint8_t* entryA, const std::uint8_t* entryB);
    // -1, 0 or 1.
    virtual int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) = 0;
    std::int32_t getRuleNumber() const { return ruleNumber_; }

private:
    std::int32_t ruleNumber_;
};

class NTFSCollationRuleBinary : public NTFSCollationRule {
public:
    using NTFSCollationRule::NTFSCollationRule;
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
};

// $FILE_NAME values: the names, folded through the upcase table.
class NTFSCollationRuleFileName : public NTFSCollationRule {
public:
    NTFSCollationRuleFileName(NTFSFilesystem* filesystem, std::int32_t ruleNumber);
    int collate(const std::uint8_t* entryA, const std::uint8_t* entryB) override;
    // A name is read only as far as its key's length holds it.
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;

private:
    std::shared_ptr<NTFSUpCaseTable> upCase_;
};

class NTFSCollationRuleWString : public NTFSCollationRule {
public:
    NTFSCollationRuleWString(NTFSFilesystem* filesystem, std::int32_t ruleNumber);
    // Keys of UTF-16 units: half their byte length.
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
    int compareStrings(const char16_t* a, std::size_t countA, const char16_t* b, std::size_t countB);

private:
    NTFSFilesystem* filesystem_;
    std::shared_ptr<NTFSUpCaseTable> upCase_;
};

class NTFSCollationRuleU32 : public NTFSCollationRule {
public:
    using NTFSCollationRule::NTFSCollationRule;
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
};

// SIDs, byte by byte over both lengths.
class NTFSCollationRuleQuotaSid : public NTFSCollationRule {
public:
    using NTFSCollationRule::NTFSCollationRule;
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
};

class NTFSCollationRuleSecurityDescriptorHash : public NTFSCollationRule {
public:
    using NTFSCollationRule::NTFSCollationRule;
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
};

// Rule 0x13: successive little-endian 32-bit words ($O of $ObjId, $R of
// $Reparse); the shorter key first when all shared words agree.
class NTFSCollationRuleU32Sequence : public NTFSCollationRule {
public:
    using NTFSCollationRule::NTFSCollationRule;
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
};

class NTFSCollationRuleGUID : public NTFSCollationRule {
public:
    using NTFSCollationRule::NTFSCollationRule;
    int collationFunction(const NTFSCollationKey& a, const NTFSCollationKey& b) override;
};

} // namespace Tovra::Filesystem
