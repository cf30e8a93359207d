// The settings store of the run and the Utilities-level switch translation.
#pragma once

#include "Core/CorvaneObject.h"
#include "Utilities/Settings/SettingKey.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Poco::Util {
class AbstractConfiguration;
}

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Utilities {

// A counted reference to a settings store (Poco configuration). Null when
// there is no store; every accessor then throws Poco::NullPointerException.
// Values are kept as text: booleans "true"/"false", numbers in decimal.
// Getters give the default for a missing key and throw Poco::SyntaxException
// for a text that is no number (or no boolean).
class ConfigurationRef {
public:
    ConfigurationRef() noexcept = default;
    // Shares the store: raises its count by one (nothing for null).
    explicit ConfigurationRef(Poco::Util::AbstractConfiguration* store) noexcept;
    ConfigurationRef(const ConfigurationRef& other) noexcept;
    ConfigurationRef(ConfigurationRef&& other) noexcept;
    ConfigurationRef& operator=(const ConfigurationRef& other) noexcept;
    ConfigurationRef& operator=(ConfigurationRef&& other) noexcept;
    ~ConfigurationRef();

    explicit operator bool() const noexcept { return store_ != nullptr; }
    // The store itself (for code that layers its own configuration on it).
    Poco::Util::AbstractConfiguration* get() const noexcept { return store_; }
    void reset() noexcept;

    bool has(const std::string& key) const;

    int getInt(const std::string& key, int defaultValue) const;
    unsigned int getUInt(const std::string& key, unsigned int defaultValue) const;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const;
    std::uint64_t getUInt64(const std::string& key, std::uint64_t defaultValue) const;
    bool getBool(const std::string& key, bool defaultValue) const;
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    // UCS-2 values are stored as UTF-8 text.
    std::u16string getUcs2String(const std::string& key, const std::u16string& defaultValue) const;

    void setInt(const std::string& key, int value);
    void setUInt(const std::string& key, unsigned int value);
    void setInt64(const std::string& key, std::int64_t value);
    void setUInt64(const std::string& key, std::uint64_t value);
    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, const std::string& value);
    void setUcs2String(const std::string& key, const std::u16string& value);

    // Through a key of Utilities/Settings/SettingKeys.h: its type and its
    // default; fallback stands in for the default where a reader has its own.
    template <SettingKeyType Key>
    bool has(const Key& key) const
    {
        return has(std::string(key.name()));
    }
    template <SettingKeyType Key>
    typename Key::value_type get(const Key& key) const
    {
        using T = typename Key::value_type;
        return SettingAccess::read<T>(*this, key.name(), T(key.defaultValue()));
    }
    template <SettingKeyType Key>
    typename Key::value_type get(const Key& key, const typename Key::value_type& fallback) const
    {
        return SettingAccess::read<typename Key::value_type>(*this, key.name(), fallback);
    }
    template <SettingKeyType Key>
    void set(const Key& key, const typename Key::value_type& value)
    {
        SettingAccess::write<typename Key::value_type>(*this, key.name(), value);
    }

private:
    Poco::Util::AbstractConfiguration* store_ = nullptr;
};

// The level-0 service that holds the one settings store of the run, keyed
// by case-sensitive "Class::Setting" texts.
class ConfigurationServer : public Corvane::CorvaneObject {
public:
    // Results of handleArgument.
    static constexpr int kArgumentApplied = 0;
    static constexpr int kArgumentRejected = 1; // a switch of ours with a bad or missing value
    static constexpr int kArgumentNotOurs = 2;

    ConfigurationServer();
    explicit ConfigurationServer(Corvane::CorvaneMgr& manager);
    // A second service object on the same store (a short-lived local handle).
    ConfigurationServer(const ConfigurationServer& other);
    ConfigurationServer& operator=(const ConfigurationServer&) = delete;
    ~ConfigurationServer() override;

    const char* getName() const override;
    // Writes nothing; gives the stream back.
    std::ostream& diagnostic(std::ostream& out) override;

    // A new counted reference to the store.
    ConfigurationRef getConfiguration() const;

    // Typed accessors of the store (see ConfigurationRef).
    int getInt(const std::string& key, int defaultValue) const;
    bool getBool(const std::string& key, bool defaultValue) const;
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    std::uint64_t getUInt64(const std::string& key, std::uint64_t defaultValue) const;
    void setInt(const std::string& key, int value);
    void setString(const std::string& key, const std::string& value);
    void setBool(const std::string& key, bool value);
    void setUInt64(const std::string& key, std::uint64_t value);
    template <SettingKeyType Key>
    typename Key::value_type get(const Key& key) const
    {
        return store_.get(key);
    }
    template <SettingKeyType Key>
    typename Key::value_type get(const Key& key, const typename Key::value_type& fallback) const
    {
        return store_.get(key, fallback);
    }
    template <SettingKeyType Key>
    void set(const Key& key, const typename Key::value_type& value)
    {
        store_.set(key, value);
    }

    // UCS-2 values, held as UTF-8 (Utilities/SettingsAccessors.cpp).
    // getWideString throws Poco::NotFoundException for a missing key; text
    // above U+FFFF comes back as surrogate pairs. setWideString stores "?"
    // for an unpaired surrogate.
    std::u16string getWideString(const std::string& key) const;
    void setWideString(const std::string& key, const std::u16string& value);

    // Counted lists (Utilities/ListSettings.h): the count, 0 when
    // never written; item index, defaultValue when missing.
    int getListCount(const std::string& list) const;
    std::string getListItem(const std::string& list, int index, const std::string& defaultValue) const;

    // Comma list: appends item to the value of key, "," between items.
    // Takes the reference over; throws Poco::NullPointerException without a store.
    static void appendToList(ConfigurationRef store, const std::string& key, const std::string& item);

    // Counted list: key + "::Count" holds n, item i lies under key + "::Item::" + i.
    static std::string listCountKey(const std::string& key);
    static std::string listItemKey(const std::string& key, unsigned int index);
    void addListItem(const std::string& key, const std::string& value);

    // The Utilities-level pass (SwitchPass::Settings) over one argument as
    // readSwitchWord split it (upper-cased switch name, value as typed). Gives kArgumentApplied, kArgumentRejected or
    // kArgumentNotOurs. EXPORTSTRINGS and ADDRES end the process (exit code 0)
    // after their action. VMDKSIZE and VHDSIZE with a value that is no number
    // throw std::invalid_argument / std::out_of_range.
    int handleArgument(const std::string& name, const std::string& value);

private:
    ConfigurationRef store_;
};

} // namespace Tovra::Utilities
