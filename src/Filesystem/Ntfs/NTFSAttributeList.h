// The $ATTRIBUTE_LIST of a file over several FILE records: one entry per
// attribute range, naming the record and instance that hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeRangeCollection;

class NTFSAttributeList {
public:
    struct Entry {
        std::uint32_t type = 0;
        std::uint16_t length = 0;
        std::u16string name;
        std::int64_t lowestVcn = 0;
        std::uint64_t fileReference = 0;
        std::uint16_t instance = 0;
    };

    explicit NTFSAttributeList(NTFSAttributeRangeCollection* file);
    ~NTFSAttributeList();

    // The entries of a list value; an entry outside the value, shorter
    // than its header or with its name outside it is bad data.
    static std::vector<Entry> parse(const std::uint8_t* bytes, std::size_t length);
    // Reads the file's $ATTRIBUTE_LIST; false when it cannot be read whole.
    bool detect();
    // Builds the file's registry from the entries, one attribute per
    // type and name (per value for repeatable types).
    void loadAttributeRegistry(std::vector<std::shared_ptr<NTFSAttribute>>& registry);
    const std::vector<Entry>& getEntries() const { return entries_; }
    // The bytes the base record gives the list for one more attribute of
    // the name: its entry while the list is resident, 16 when it is not.
    std::uint32_t getEntrySpaceForNewAttribute(const std::u16string& name) const;
    // The list's bytes for a registry: one entry per range entry.
    static std::vector<std::uint8_t> encode(const std::vector<std::shared_ptr<NTFSAttribute>>& registry);
    // Rewrites the list from the registry; a length change or write that
    // falls short raises XNTFSUnexpectedError.
    void saveFromRegistry(const std::vector<std::shared_ptr<NTFSAttribute>>& registry);

private:
    NTFSAttributeRangeCollection* file_;
    std::vector<Entry> entries_;
};

} // namespace Tovra::Filesystem
