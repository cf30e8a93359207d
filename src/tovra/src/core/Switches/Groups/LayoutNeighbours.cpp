/*
 * Reads whether GPT checksums are verified from the settings, and clears the probe of the layout
 * code on a reset.
 */
#include "tovra/src/core/Switches/Groups/LayoutNeighbours.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/DestinationLayout/BootPartition.h"
#include "tovra/src/core/Switches/Groups/HandlerForms.h"

namespace Tovra {

namespace {

bool settingOr(const Utilities::SettingKey<bool>& key)
{
    const Utilities::ConfigurationRef store = SwitchForms::settings();
    // An empty store reference falls back to the key's own default.
    return store ? store.get(key) : key.defaultValue();
}

} // namespace

bool gptCrcCheckEnabled()
{
    // The setting is a negative one, so it is inverted here.
    return !settingOr(Utilities::Keys::kForceNoGptCrcCheck);
}

void resetLayoutNeighbours()
{
    setVirirIzuzProbe(nullptr);
}

} // namespace Tovra
