// The level-2 services as the start-up makes them: the drive access
// back-ends, the volume layer and the partition graph's root manager.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/Pci/PciServer.h"
#include "Disk/Usb/UsbServer.h"
#include "Disk/Volume/BlockDeviceNtVolumeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
