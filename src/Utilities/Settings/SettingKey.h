// A typed key of the settings store: its "Class::Setting" text, the type of
// its value and the value a reader gets while the key is unset.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace Tovra::Utilities {

template <class T>
struct SettingDefault {
    using type = T;
};
template <>
struct SettingDefault<std::string> {
    using type = const char*;
};
template <>
struct SettingDefault<std::u16string> {
    using type = const char16_t*;
};

template <class T>
class SettingKey {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                      std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>,
                  "a type the settings store keeps");

public:
    using value_type = T;
    using default_type = typename SettingDefault<T>::type;

    consteval SettingKey(const char* name, default_type defaultValue) : name_(name), default_(defaultValue) {}

    constexpr const char* name() const noexcept { return name_; }
    // The text keys give a character string (the value type converts from it).
    constexpr default_type defaultValue() const noexcept { return default_; }

private:
    const char* name_;
    default_type default_;
};

// The typed getters and setters of a store class (the settings store, a
// clone point's layered settings), chosen by the key's type.
namespace SettingAccess {

template <class T, class Store>
T read(const Store& store, const std::string& name, const T& fallback)
{
    if constexpr (std::is_same_v<T, bool>) {
        return store.getBool(name, fallback);
    } else if constexpr (std::is_same_v<T, int>) {
        return store.getInt(name, fallback);
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        return store.getUInt(name, fallback);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return store.getInt64(name, fallback);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return store.getUInt64(name, fallback);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return store.getString(name, fallback);
    } else {
        return store.getUcs2String(name, fallback);
    }
}

template <class T, class Store>
void write(Store& store, const std::string& name, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        store.setBool(name, value);
    } else if constexpr (std::is_same_v<T, int>) {
        store.setInt(name, value);
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        store.setUInt(name, value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        store.setInt64(name, value);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        store.setUInt64(name, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        store.setString(name, value);
    } else {
        store.setUcs2String(name, value);
    }
}

} // namespace SettingAccess

} // namespace Tovra::Utilities
