// A typed key of the settings store: its "Class::Setting" text, the type of
// its value and the value a reader gets while the key is unset.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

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
inline constexpr bool kStoredSettingType =
    std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::u16string>;

template <class T>
class SettingKey {
    static_assert(kStoredSettingType<T>, "a type the settings store keeps");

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

// One key of a numbered group, made at run time.
template <class T>
class IndexedSettingKey {
public:
    using value_type = T;
    using default_type = typename SettingDefault<T>::type;

    IndexedSettingKey(std::string name, default_type defaultValue) : name_(std::move(name)), default_(defaultValue) {}

    const char* name() const noexcept { return name_.c_str(); }
    default_type defaultValue() const noexcept { return default_; }

private:
    std::string name_;
    default_type default_;
};

// The keys of a numbered group: group + "." + index + "." + field, such as
// "Tovra::Volumes.3.Size"; removing the group's text removes them all.
template <class T>
class SettingKeyGroup {
    static_assert(kStoredSettingType<T>, "a type the settings store keeps");

public:
    using value_type = T;
    using default_type = typename SettingDefault<T>::type;

    consteval SettingKeyGroup(const char* group, const char* field, default_type defaultValue)
        : group_(group), field_(field), default_(defaultValue)
    {
    }

    constexpr const char* group() const noexcept { return group_; }
    constexpr const char* field() const noexcept { return field_; }
    constexpr default_type defaultValue() const noexcept { return default_; }
    IndexedSettingKey<T> at(int index) const
    {
        return {std::string(group_) + "." + std::to_string(index) + "." + field_, default_};
    }

private:
    const char* group_;
    const char* field_;
    default_type default_;
};

// A key the typed accessors take: a fixed one or one of a group.
// clang-format off
template <class Key>
concept SettingKeyType = requires(const Key& key) {
    typename Key::value_type;
    { key.name() } -> std::convertible_to<const char*>;
    key.defaultValue();
};
// clang-format on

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
