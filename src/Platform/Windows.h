// The stand-in for the Windows interfaces the system calls.
#pragma once

#include "Platform/Types.h"
#include "Platform/Error.h"
#include "Platform/Thread.h"
#include "Platform/Time.h"
