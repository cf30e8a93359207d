// One typed registry value: its bytes, type and text form (UCS-2 or MBCS),
// with the other text form made on demand and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Utilities {
class StringConverter;
}

namespace Tovra::WindowsRegistry {

enum RegistryDataType : std::uint32_t {
    RDT_NONE = 0,
    RDT_SZ = 1,
    RDT_EXPAND_SZ = 2,
    RDT_BINARY = 3,
    RDT_DWORD_LITTLE_ENDIAN = 4,
    RDT_DWORD_BIG_ENDIAN = 5,
    RDT_LINK = 6,
    RDT_MULTI_SZ = 7,
    RDT_QWORD_LITTLE_ENDIAN = 11,
};

using StringConverterRef = std::shared_ptr<Utilities::StringConverter>;

class RegistryValue {
public:
    // Empty, with a 2048-byte buffer.
    RegistryValue();
    // Shares the buffer with the giver.
    RegistryValue(std::shared_ptr<std::uint8_t[]> buffer, std::uint64_t capacity, std::uint64_t size,
                  std::uint32_t type, bool ucs2, StringConverterRef converter = {});

    // A new empty buffer of n bytes when the capacity is below n (contents, size and type are lost).
    void increaseCapacity(std::uint64_t n);
    // The buffer for a back-end that fills it, then calls set.
    std::uint8_t* getBuffer() { return buffer_.get(); }
    std::uint64_t getCapacity() const { return capacity_; }
    void set(std::uint64_t size, std::uint32_t type, bool ucs2, StringConverterRef converter = {});

    std::uint32_t getType() const { return type_; }
    std::uint64_t getSize() const { return size_; }
    bool isUcs2() const { return ucs2_; }
    // The held bytes as they are.
    const std::uint8_t* getData() const { return buffer_.get(); }

    // The data in UCS-2 or MBCS form; string types are converted, others given as held.
    const std::uint8_t* getUcs2Data(std::uint64_t& length);
    const std::uint8_t* getMbcsData(const StringConverterRef& converter, std::uint64_t& length);

    std::uint32_t getDword();
    std::uint64_t getQword();
    std::u16string getUcs2String();
    std::vector<std::u16string> getMultiUcs2String();
    std::string getMbcsString();
    std::vector<std::string> getMultiMbcsString();

    static RegistryValue makeDword(std::uint32_t n, std::uint32_t type = RDT_DWORD_LITTLE_ENDIAN);
    static RegistryValue makeQword(std::uint64_t n, std::uint32_t type = RDT_QWORD_LITTLE_ENDIAN);
    static RegistryValue makeUcs2String(const std::u16string& text, std::uint32_t type = RDT_SZ);
    static RegistryValue makeMultiUcs2String(const std::vector<std::u16string>& list,
                                             std::uint32_t type = RDT_MULTI_SZ);
    static RegistryValue makeMbcsString(const std::string& text, std::uint32_t type, StringConverterRef converter);
    static RegistryValue makeMultiMbcsString(const std::vector<std::string>& list, std::uint32_t type,
                                             StringConverterRef converter);
    // Raw bytes of any type (UCS-2 form).
    static RegistryValue makeBinary(const void* data, std::uint64_t size, std::uint32_t type = RDT_BINARY);

private:
    static bool isStringType(std::uint32_t type) { return type == RDT_SZ || type == RDT_EXPAND_SZ || type == RDT_MULTI_SZ; }
    const std::uint8_t* dataInForm(bool ucs2, const StringConverterRef& given, std::uint64_t& length);

    bool ucs2_ = true;
    std::shared_ptr<std::uint8_t[]> buffer_;
    std::uint64_t capacity_ = 0;
    std::uint64_t size_ = 0;
    std::uint32_t type_ = RDT_NONE;
    StringConverterRef converter_;
    bool cacheValid_ = false;
    std::uint32_t cacheCodePage_ = 0;
    std::vector<std::uint8_t> cache_;
};

} // namespace Tovra::WindowsRegistry
