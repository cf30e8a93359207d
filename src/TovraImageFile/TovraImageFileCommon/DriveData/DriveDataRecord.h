// The drive-data record: an ImageDriveRecord stored in a buffer of the
// header's drive-data size, in its property-set form (written and read) or
// the older fixed 2048-byte form (read only), optionally scrambled.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>

namespace Tovra {

// The largest drive-data size a header may give.
inline constexpr std::uint64_t MAX_DRIVE_DATA_SIZE = 0x8CC00;
inline constexpr std::size_t kFixedDriveDataSize = 2048;
inline constexpr std::size_t kFixedPartitionMax = 28;

// Zeroes the buffer, writes the property-set form with its CRC
// (SDriveDataCrc) at its start and scrambles the whole buffer with count
// when scramble is set. The record must fit the buffer (asserted); the fixed
// form is never written.
void writeDriveData(const ImageDriveRecord& record, bool scramble, std::uint32_t count, void* buffer,
                    std::uint64_t size, bool propertySetForm, bool widePositions);

// The length of the record's property-set form, its CRC included.
std::uint64_t driveDataSerialisedSize(const ImageDriveRecord& record);

// A drive set whose stored CRC (SDriveDataCrc) is not that of its contents.
struct DriveDataCrcFault {
    bool found = false;
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
};

// Unscrambles the buffer in place when scrambled, then reads the chosen form
// into the record. False for a set that cannot be read or lacks a key, a
// value longer than its field, a CRC that does not match (told in crcFault
// when given), more than 28 fixed-form partitions, a missing validity byte
// or a size beyond MAX_DRIVE_DATA_SIZE; the record then holds no partitions
// of an earlier read. A set without a CRC reads unchecked; the CRC is not
// kept among the record's extra properties.
bool readDriveData(ImageDriveRecord& record, void* buffer, std::uint64_t size, bool propertySetForm, bool scrambled,
                   std::uint32_t count, bool widePositions, DriveDataCrcFault* crcFault = nullptr);

// The set the property-set form stores.
void driveRecordPropertySet(const ImageDriveRecord& record, Utilities::PropertySet& set);

// The image version the record asks its reader to know at least
// (PID_INCOMPATIBLE_IMAGE_VERSION); 0 when the record names none.
std::uint32_t incompatibleImageVersion(const ImageDriveRecord& record);

// Gives an older image's disk properties their container set.
void upgradeDriveProperties(Utilities::PropertySet& set);

// Partitions of system id 0 with flags bit 1 become system id 131.
void fixSystemIds(ImageDriveRecord& record);

// The buffer scrambler: words rotated by a generated amount, high bytes to
// the first half and low bytes to the second, both in reverse word order. A
// trailing odd byte stays as it is.
void encrypt(void* buffer, std::uint64_t length, std::uint32_t count);
void decrypt(void* buffer, std::uint64_t length, std::uint32_t count);

// The scrambler's generator: seeded, then stepped count times.
void seedRandom(std::uint32_t count);
std::uint32_t random();

} // namespace Tovra
