// The "NTFS details" section of the abort report.
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace Tovra::Ntfs {

namespace {

// A plain character array, so it can be joined to the other literals in one stream expression. It
// sets off the title and the global flags, while kDoubleRule opens and closes the block of each
// volume.
constexpr const char kRule[] = "----------------\n";
constexpr const char kDoubleRule[] = "\t=======================================================\n";

// Settings are reduced to 0 or 1, so a flag byte holding 0x80 prints as 1 and reports from
// different runs stay comparable.
int bit(std::uint8_t value)
{
    return value != 0 ? 1 : 0;
}

// The format must contain exactly one conversion that takes an unsigned value. It may also carry
// its own line end, as several callers do. Output longer than 31 characters is cut off by
// snprintf, not written past the buffer.
std::string hex(const char* format, unsigned value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The two top bits are masked off because writeVolume prints them separately as the cache lines. A
// volume with VOL_BAD and 0x8000 set therefore still reads as BAD. The value is a signed 16-bit
// number, so 0x8000 makes it negative, and the mask also removes the sign extension. A remainder
// equal to none of the four states gives Unknown.
const char* stateName(std::int16_t flags)
{
    switch (flags & 0x3FFF) {
    case VOL_OK: return "OK";
    case VOL_BAD: return "BAD";
    case VOL_RAW: return "RAW";
    case VOL_IGNORE: return "IGNORE";
    default: return "Unknown";
    }
}

void writeBootSector(std::ostream& out, const std::array<std::uint8_t, 512>& boot)
{
    using namespace BootSector;
    out << "\tBoot sector details\n";
    out << "\t\tname....................[";
    // The name is raw volume data, so a byte that is not printable is shown by its value, for
    // example 0x00 as [0x00], and cannot disturb the report's layout.
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint8_t c = boot[name + i];
        // The byte stays unsigned here because isprint is defined only for EOF and values of an
        // unsigned char; a signed char above 0x7F would be passed as a negative number.
        if (std::isprint(c))
            out << static_cast<char>(c);
        else
            out << hex("[0x%02x]", c);
    }
    out << "]\n";
    out << "\t\tblocksize..............." << Core::loadLittleEndian16(&boot[blocksize]) << "\n";
    // Without the cast the stream would print the byte as a character instead of a number.
    out << "\t\tclusterfactor..........." << static_cast<unsigned>(boot[clusterfactor]) << "\n";
    out << "\t\treservedSectorsUnused..." << Core::loadLittleEndian16(&boot[reservedSectorsUnused]) << "\n";
    out << "\t\tmediaType..............." << hex("0x%02x\n", boot[mediaType]);
    out << "\t\tsecPerTrack............." << Core::loadLittleEndian16(&boot[secPerTrack]) << "\n";
    out << "\t\tnumHeads................" << Core::loadLittleEndian16(&boot[numHeads]) << "\n";
    out << "\t\thiddenSectors..........." << Core::loadLittleEndian32(&boot[hiddenSectors]) << "\n";
    out << "\t\tvolsize................." << lei64(&boot[volsize]) << "\n";
    out << "\t\tmftcluster.............." << lei64(&boot[mftcluster]) << "\n";
    out << "\t\tmftmirrorcluster........" << lei64(&boot[mftmirrorcluster]) << "\n";
    // NTFS stores this count as a signed byte. A negative value gives the record size as a power
    // of two: 0xF6 is -10, which means 1024 bytes. The same reading applies to the index buffer
    // below.
    out << "\t\tclustersPerMFTRecord...." << static_cast<int>(static_cast<std::int8_t>(boot[clustersPerMFTRecord]))
        << "\n";
    out << "\t\tclustersPerIndexBuffer.."
        << static_cast<int>(static_cast<std::int8_t>(boot[clustersPerIndexBuffer])) << "\n";
}

void writeVolume(DcNtfs& driver, std::ostream& out, std::size_t i, const NtfsVolumeInfo& vol)
{
    out << kDoubleRule << "\tNTFS volume " << i << "\n" << "\t----------------\n";
    out << "\tinitialised.............." << vol.initialised << "\n";
    out << "\tread cached.............." << ((vol.flags & 0x8000) != 0 ? 'Y' : 'N') << "\n";
    out << "\tSelective caching........" << ((vol.flags & 0x4000) != 0 ? 'Y' : 'N') << "\n";
    out << "\tflags....................Volume " << stateName(vol.flags) << "\n";
    // The drive number is printed only for a volume that has a drive object behind it.
    if (vol.tovraDrv != nullptr)
        out << "\tdrive...................." << hex("0x%02x\n", vol.drive);
    else
        out << "\tNo drive - probably sourced from file image\n";
    out << "\tpart order..............." << vol.order << "\n";
    out << "\tversion.................." << hex("0x%04x\n", vol.version);
    out << "\tvolsize.................." << vol.volsize << "\n";
    out << "\tblocksize................" << vol.blocksize << "\n";
    out << "\tclusterfactor............" << vol.clusterfactor << "\n";
    out << "\tclustersize.............." << vol.clustersize << "\n";
    out << "\tmftrecordsize............" << vol.mftrecordsize << "\n";
    out << "\tindexrecordsize.........." << vol.indexrecordsize << "\n";
    out << "\tindexclustperrecord......" << vol.indexclustperrecord << "\n";
    out << "\tbootSectorCopyOffset....." << vol.bootSectorCopyOffset << "\n";
    out << "\tpagefileSys.............." << vol.pagefileSys << "\n";
    out << "\tbootIni.................." << vol.bootIni << "\n";
    // The label may fill its array with no terminating zero, so the search for its end is bounded
    // by the array size.
    const std::size_t labelLength = strnlen(vol.volumeLabel.data(), vol.volumeLabel.size());
    out << "\tvolumeLabel..............[" << std::string(vol.volumeLabel.data(), labelLength) << "]\n";
    out << "\tsectorsInUse............." << vol.sectorsInUse << "\n";
    out << "\ttotalNonCopiedBytes......" << vol.totalNonCopiedBytes << "\n";
    out << "\tbytesToCopy.............." << vol.bytesToCopy << "\n";
    out << "\tbitmapClusters..........." << vol.bitmapClusters << "\n";
    out << "\tbitmapUsedBytes.........." << vol.bitmapUsedBytes << "\n";
    out << "\testimatedClusters........" << vol.estimatedClusters << "\n";
    out << "\testimatedUsedBytes......." << vol.estimatedUsedBytes << "\n";
    out << "\tclustersizeShift........." << vol.clustersizeShift << "\n";
    out << "\tblocksizeShift..........." << vol.blocksizeShift << "\n";
    out << "\tmftrecordsizeShift......." << vol.mftrecordsizeShift << "\n";
    out << "\tindexrecordsizeShift....." << vol.indexrecordsizeShift << "\n";
    out << "\ttotalRootMftRecs........." << vol.totalRootMftRecs << "\n";
    // The sense is inverted: Y means that the cluster map has no root.
    out << "\tclustermap failover......" << (vol.map.root != nullptr ? 'N' : 'Y') << "\n";
    writeBootSector(out, vol.bootSector);
    DisplayClusterRuns(driver, &vol.map, out);
    out << kDoubleRule;
}

} // namespace

void writeNtfsDetails(DcNtfs& driver, std::ostream& out)
{
    const NtfsValues& v = driver.values;
    out << "\nNTFS details:\n" << kRule << "\nNTFS Global Flags:\n" << kRule;
    out << "\t contiguousWrite=" << bit(v.contiguousWrite) << " forceDiskClusterMapping="
        << bit(v.forceDiskClusterMapping) << " \n";
    out << "\t inhibitCHKDSK=" << bit(v.inhibitCHKDSK) << " ignoreBadLog=" << bit(v.ignoreBadLog)
        << "ignoreCHKDSKBit=" << bit(v.ignoreCHKDSKBit) << "\n";
    out << "\t enable_cache=" << bit(v.enable_cache) << " xfrbuflen=" << v.xfrbuflen << " \n";
    // The type is printed in hexadecimal without a prefix, so 0x80 appears as 80.
    out << hex("\t last_attr_type = %x \n", v.last_attr_type);
    out << "\t loadExact = " << bit(v.loadExact) << "\n";
    out << "\t sameSize = " << bit(v.sameSize) << "\n";
    out << kRule;
    // A node without a volume is passed over but keeps its position, so the volume numbers in the
    // report can have gaps.
    driver.forEachVolume([&](std::size_t i, const NtfsVolumeInfo* vol) {
        if (vol != nullptr)
            writeVolume(driver, out, i, *vol);
    });
    out << "\n";
}

} // namespace Tovra::Ntfs
