// Level-2 services of the volume layer and the partition graph's root
// manager, as the start-up makes them.
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/DiskLayer.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/VolumeManager/NativeVolumeManager.h"
#include "Disk/PartitionNode/RootPartitionNodeManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
