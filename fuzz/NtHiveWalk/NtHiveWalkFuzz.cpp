// Opens an NT hive from memory and walks every key and value; damage must
// end in the registry's own errors.
#include "Core/Exception.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "WindowsRegistry/NtRegistryHive.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

class MemoryStream : public Tovra::Filesystem::LfoStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    std::int64_t getPos() override { return pos_; }
    void setPos(std::int64_t position) override { pos_ = position; }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
        const std::int64_t n = pos_ >= size ? 0 : std::min(count, size - pos_);
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    std::int64_t write(const void*, std::int64_t) override { return 0; }
    bool isEof() override { return pos_ >= getLength(); }
    std::uint32_t getType() override { return 0; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength() override { return static_cast<std::int64_t>(bytes_.size()); }
    void setLength() override {}

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t pos_ = 0;
};

// Each key record once, whatever the lists name.
void walk(Tovra::WindowsRegistry::NtRegistryKey& key, std::set<std::uint32_t>& seen)
{
    key.getClassName();
    key.queryInfo();
    std::uint8_t descriptor[64];
    key.getSecurityDescriptor(descriptor, sizeof descriptor);
    for (std::uint64_t i = 0; i < key.getValueCount() && i < 4096; ++i) {
        Tovra::WindowsRegistry::RegistryValue value;
        std::u16string name;
        key.getValueByIndex(i, value, name);
    }
    for (std::uint64_t i = 0; i < key.getChildKeyCount() && i < 4096; ++i) {
        std::u16string name;
        auto child = std::dynamic_pointer_cast<Tovra::WindowsRegistry::NtRegistryKey>(key.getChildKeyByIndex(i, true, name));
        if (child && seen.insert(child->getKeyNode()->getId()).second)
            walk(*child, seen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 22))
        return 0;
    try {
        auto hive = Tovra::WindowsRegistry::NtRegistryHive::make(std::make_shared<MemoryStream>(data, size), u"fuzz",
                                                                 true, false);
        if (hive) {
            std::set<std::uint32_t> seen{hive->getRootKey()->getKeyNode()->getId()};
            walk(*hive->getRootKey(), seen);
        }
    } catch (const Tovra::Core::XRuntime&) {
    }
    return 0;
}
