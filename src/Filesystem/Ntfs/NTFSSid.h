// A Windows SID in its binary form: revision 1, at most 15 sub-authorities,
// an identifier authority of 0 to 16. Either a private copy of the bytes or
// a view of the caller's bytes, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

namespace NTFSSidLayout {
constexpr std::size_t kRevision = 0;
constexpr std::size_t kSubAuthorityCount = 1;
constexpr std::size_t kIdentifierAuthority = 2;
constexpr std::size_t kSubAuthorities = 8;
constexpr std::uint8_t kMaximumSubAuthorities = 15;
constexpr std::uint8_t kMaximumAuthority = 16;
} // namespace NTFSSidLayout

class NTFSSid {
public:
    // Empty, owning.
    NTFSSid() = default;
    // A valid SID within the available bytes is copied or viewed; any
    // other leaves the object empty.
    NTFSSid(const std::uint8_t* bytes, std::size_t available);
    NTFSSid(std::uint8_t* bytes, std::size_t available, bool copy);
    NTFSSid(const NTFSSid&) = delete;
    NTFSSid& operator=(const NTFSSid&) = delete;

    // The length of the valid SID at the bytes, or 0.
    static std::size_t validLength(const std::uint8_t* bytes, std::size_t available);

    bool isValid() const { return bytes_ != nullptr; }
    std::uint32_t getLength() const;
    std::uint8_t getRevision() const;
    std::uint8_t getIdentifierAuthority() const;
    bool setIdentifierAuthority(std::uint8_t value);
    std::uint8_t getSubAuthorityCount() const;
    std::uint32_t getSubAuthority(std::uint32_t index) const;
    void setSubAuthority(std::uint32_t index, std::uint32_t value);
    bool isValidSubAuthorityIndex(std::uint32_t index) const;
    const std::uint8_t* getBytes() const { return bytes_; }
    bool isCopy() const { return copy_; }

    std::uint32_t write(std::uint8_t* buffer, std::size_t size) const;
    bool copyFrom(const NTFSSid& other);
    bool equals(const NTFSSid& other) const;
    std::string toString() const;
    static std::shared_ptr<NTFSSid> fromString(const std::string& text);
    static std::shared_ptr<NTFSSid> fromString(const std::u16string& text);

    bool isSameDomain(const NTFSSid& other) const;
    bool copyDomainFrom(const NTFSSid& other);
    bool replaceDomainIf(const NTFSSid& oldDomain, const NTFSSid& newDomain);
    bool replaceIfEqual(const NTFSSid& oldSid, const NTFSSid& newSid);

private:
    std::uint8_t* bytes_ = nullptr;
    bool copy_ = true;
    std::vector<std::uint8_t> own_;
};

} // namespace Tovra::Filesystem
