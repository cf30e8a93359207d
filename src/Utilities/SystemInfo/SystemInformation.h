// The computer's identity from the SMBIOS System Information structure
// (type 1). Machines without SMBIOS data give empty strings and the
// all-zero UUID.
#pragma once

#include "Core/SharedArray.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <string>

namespace Tovra::Utilities {

// A copy of the first System Information structure, string area included,
// in an array of the service's largest structure size (the rest zero).
bool getSystemInformation(Core::SharedArray<std::uint8_t>& buffer);

// The bytes as the table stores them.
std::string getManufacturer();
std::string getProductName();
std::string getVersion();
std::string getSerialNumber();
UUID getUuId();

} // namespace Tovra::Utilities
