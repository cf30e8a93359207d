// Level-2 services of the disk layer and the drive access back-ends, as the
// start-up makes them.
#pragma once

#include "Disk/Pci/PciServer.h"
#include "Disk/Usb/UsbServer.h"
#include "Disk/Volume/BlockDeviceNtVolumeManager.h"
