#include "Utilities/Properties/PropertyIdRegistry.h"

#include <map>
#include <string>

namespace Tovra::Utilities {

namespace {

// Created by the first registration or lookup, which may come from another
// translation unit's static initialiser; emptied when the program ends.
std::map<std::uint32_t, std::string>& registry()
{
    static std::map<std::uint32_t, std::string> names;
    return names;
}

} // namespace

std::uint32_t registerPropertyIdName(const char* name, std::uint32_t id)
{
    registry()[id] = name ? name : "";
    return id;
}

const char* lookupPropertyIdName(std::uint32_t id)
{
    const auto& names = registry();
    const auto i = names.find(id);
    return i == names.end() ? nullptr : i->second.c_str();
}

} // namespace Tovra::Utilities
