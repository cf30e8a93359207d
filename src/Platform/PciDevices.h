// The controls of the PCI-scan driver's device ("\\.\RuZevUrad") over a
// folder laid out as /sys/bus/pci/devices: the interface version, the bus
// count and configuration reads of domain 0. The driver's controls only
// read; nothing is ever written to a device.
#pragma once

#include "Platform/Types.h"

#include <string>

#define IOCTL_PCI_SCAN_GET_VERSION 0x80006000u
#define IOCTL_PCI_SCAN_GET_BUS_COUNT 0x80006004u
#define IOCTL_PCI_SCAN_READ_BYTE 0x80006008u
#define IOCTL_PCI_SCAN_READ_WORD 0x8000600Cu
#define IOCTL_PCI_SCAN_READ_DWORD 0x80006010u

namespace Tovra::Platform::detail {

// One past the highest bus number of domain 0 in the folder; 0 when the
// folder lists no function.
unsigned pciBusCount(const std::string& pciDevices);

// Answers the controls above; false with the last error for any other.
// A read of a function that is absent, or past what its configuration file
// holds, answers all ones as a bus does.
bool pciDeviceControl(const std::string& pciDevices, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                      DWORD outSize, DWORD* returned);

} // namespace Tovra::Platform::detail
