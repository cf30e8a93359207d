// Words for an error record: its message, likely causes and resolutions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AError;

class AErrorRegistry {
public:
    AErrorRegistry();

    // "Unknown error" for an id without a message.
    const char* message(std::uint32_t id) const;
    const char* messageFor(const AError& error) const;
    // Texts stay valid until the same call is made again on this registry.
    const std::string& causesText(const AError& error, const std::string& prefix);
    const std::string& resolutionsText(const AError& error, const std::string& prefix);
    const std::string& reportText(const AError& error);

private:
    std::map<std::uint32_t, const char*> mMessages;
    std::vector<const char*> mCauses;
    std::vector<const char*> mResolutions;
    std::vector<std::vector<std::uint32_t>> mIdCauses;
    std::vector<std::vector<std::uint32_t>> mCauseResolutions;
    std::string mCausesText;
    std::string mResolutionsText;
    std::string mReportText;
};
