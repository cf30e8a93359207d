// The clone engine as the run state reaches it.
#pragma once

#include "tovra/src/core/CloneEngine/TovraClonerImpl.h"
