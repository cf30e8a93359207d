// Translation catalogue in gettext .mo form, one for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Utilities {

class msgCatalog {
public:
    msgCatalog() = default;
    virtual ~msgCatalog();

    // Parses a .mo image (either byte order). False for an image that is too
    // short, has a wrong magic, or whose tables or strings lie outside it; a
    // rejected image leaves the catalogue empty.
    bool load(const char* name, const void* data, std::size_t length);

    // The translation stored for exactly this key, or null.
    const char* lookup(const char* key) const;

    const std::string& getName() const { return name_; }
    std::size_t size() const { return texts_.size(); }

private:
    std::string name_;
    std::vector<std::uint8_t> data_;
    std::uint32_t count_ = 0;
    std::uint32_t idTableOffset_ = 0;
    std::uint32_t strTableOffset_ = 0;
    bool byteSwapped_ = false;
    std::map<std::string, std::string, std::less<>> texts_;
};

// Creates the process-wide catalogue from this image on the first call; later
// calls change nothing and give true.
bool loadMessageCatalog(const char* name, const void* data, std::size_t length);

// The process-wide catalogue's text for the key, or null. Stays valid until
// the end of the process.
const char* findCatalogText(const char* key);

} // namespace Tovra::Utilities
