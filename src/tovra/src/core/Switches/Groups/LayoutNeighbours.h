// What the destination layout and restore fix-up switches use of the layout
// code and the disk formats, until those components take it over.
#pragma once

#include "Utilities/ConfigurationServer.h"


namespace Tovra {

// Disk formats: whether the GPT loader checks the CRC-32 values of a GPT
// disk's header and tables ("Tovra::ForceNoGptCrcCheck" not set).
bool gptCrcCheckEnabled();

// Back to the start values (tests, a new run).
void resetLayoutNeighbours();

} // namespace Tovra
