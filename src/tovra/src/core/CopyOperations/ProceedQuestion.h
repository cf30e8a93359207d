// The copy routines' Yes/No questions before anything is written.
#pragma once

#include <cstdint>

namespace Tovra {

// Yes without asking in batch, blind, sure, script and wizard runs. Nobody
// can answer otherwise in this build (no screens): the default answer
// decides, and a declined question is shown with what it means.
bool AskToProceed(std::uint32_t messageId, bool defaultAnswer);

} // namespace Tovra
