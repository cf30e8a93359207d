// The texts around the progress screens: the label sets and the shown form
// of a path.
#pragma once

#include "tovra/src/core/interface/screens/ProgressState.h"

#include <string>

namespace Tovra {

// The two sets of 13 labels, disk-level and partition-level.
void loadProgressLabels(ProgressState& state);

// A path translated into a drive-letter path loses its "X:".
void stripTranslatedDriveLetter(std::string& path, bool translated);

// A path as a progress line shows it: an address without its user
// information, then a name longer than 48 characters as its first 10,
// " ... " and its last 38.
std::string shortenedPath(const std::string& path);

} // namespace Tovra
