// The groups fixture with the destination layout, restore fix-up and
// preservation state reset around each test.
#pragma once

#include "GroupsFixture.h"

#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <initializer_list>
#include <string>

namespace Tovra::Testing {

class LayoutFixture : public GroupsFixture {
protected:
    void SetUp() override
    {
        GroupsFixture::SetUp();
        resetLayout();
    }

    void TearDown() override
    {
        resetLayout();
        GroupsFixture::TearDown();
    }

    static void resetLayout()
    {
        resetLayoutState();
        setVirirIzuzProbe(nullptr);
    }

    // The stored text of a setting, "<unset>" when there is none.
    std::string stored(const std::string& key)
    {
        return hasSetting(key) ? settings().getString(key, "") : "<unset>";
    }

    // Whether the store holds no setting at all.
    bool noSettings()
    {
        Poco::Util::AbstractConfiguration::Keys keys;
        settings().getConfiguration().get()->keys(keys);
        return keys.empty();
    }

    // The text of the usage error a switch text raises.
    static std::string errorText(const std::string& text) { return usageErrorOf(text).getText(); }
};

// The row a switch name matches must be that row, with its pass and raw flag.
struct ExpectedRow {
    const char* name;
    std::uint32_t pass;
    std::uint32_t raw;
};

inline void expectRows(std::initializer_list<ExpectedRow> rows)
{
    for (const ExpectedRow& row : rows) {
        const SwitchEntry* entry = findSwitchEntry(row.name);
        ASSERT_NE(entry, nullptr) << row.name;
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_EQ(static_cast<std::uint32_t>(entry->pass), row.pass) << row.name;
        EXPECT_EQ(entry->rawText, row.raw) << row.name;
    }
}

} // namespace Tovra::Testing
