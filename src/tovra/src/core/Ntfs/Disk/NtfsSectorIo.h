// Transfers of the classic NTFS engine between memory and its partition:
// clusters, byte ranges of the volume, whole sectors within the partition.
// Sector numbers are relative to the partition.
#pragma once

#include <cstdint>

namespace Tovra::Ntfs {

class NtfsDriverContext;
struct NtfsVolumeInfo;

bool NTFSReadClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                      std::int64_t count, void* buffer);
bool NTFSWriteClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                       std::int64_t count, const void* data);
bool NTFSWriteNewClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster,
                          std::int64_t offset, std::int64_t count, const void* data);
void NTFSWriteBootSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool ReadNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t start, std::int64_t count,
                    void* buffer);
bool WriteNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t start, std::int64_t count,
                     const void* data);
// False when nothing could be read: a volume without a drive or without a
// partition, a range outside it; a failing device raises its own error.
bool ReadPhysSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count,
                     void* buffer);
bool WritePhysSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count,
                      const void* data);
// Completes the volume's one asynchronous write; a failed one raises.
void finishPendingWrite(NtfsVolumeInfo* vol);

// Largest piece the cluster layer hands to the byte layer.
inline constexpr std::int64_t kNtfsTransferPiece = 32768;

} // namespace Tovra::Ntfs
