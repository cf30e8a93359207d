// The NTFS partition stream of an image: typed ID headers, packets of
// record and cluster data, CRC packets, each handed to the image as one
// unit, compressed and scrambled as the image asks.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Tovra {
struct NtfsVolumeInfo;
class ParallelRecordCompressor;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

inline constexpr std::uint16_t ID_VOLUME = 0x0001;
inline constexpr std::uint16_t ID_RUN = 0x0002;
inline constexpr std::uint16_t ID_MFT_USED = 0x8004;
inline constexpr std::uint16_t ID_MFT_FREE = 0x8008;
inline constexpr std::uint16_t ID_MFT_BAD = 0x8010;
inline constexpr std::uint16_t ID_ATTR_DATA = 0x8020;
inline constexpr std::uint16_t ID_ATTR_NODATA = 0x8040;
inline constexpr std::uint16_t ID_MFT_SKIPPED = 0x8080;

inline constexpr std::size_t kIdHeaderSize = 16;
inline constexpr std::size_t kPacketHeaderSize = 10;
inline constexpr std::size_t kCrcPacketSize = 10;
// The unit the drivers move data in.
inline constexpr std::int64_t kNtfsBuffSize = 33000;

// Where the stream's units go and come from: the image's byte stream.
class NtfsUnitTransport {
public:
    virtual ~NtfsUnitTransport() = default;
    virtual void writeUnit(const std::uint8_t* bytes, std::size_t length) = 0;
    // Raises when fewer bytes are left.
    virtual void readUnit(std::uint8_t* bytes, std::size_t length) = 0;
};

// The transfer length for the cluster size: a multiple of the cluster size
// up to the buffer length, or, for clusters above it, the largest halving
// of the cluster not above it; 0 when none is left.
std::int64_t transferLength(std::int64_t bufferLength, std::int64_t clusterSize);

class NtfsPacketStream {
public:
    // Either side may be absent: writes or reads then do nothing.
    NtfsPacketStream(NtfsDriverContext& driver, NtfsUnitTransport* output, NtfsUnitTransport* input);
    ~NtfsPacketStream();
    NtfsPacketStream(const NtfsPacketStream&) = delete;
    NtfsPacketStream& operator=(const NtfsPacketStream&) = delete;

    // The level compressed units are made or read at (while the driver's
    // compressStream is set), and whether their blocks are scrambled.
    void setLevel(int level);
    void setScrambleCompressed(bool on);
    // The image's key, which every unit is scrambled with.
    void setKey(ImageKey key);
    // Threads that compress written units: 1 (the default) on the writing
    // thread, 0 one per usable core.
    void setWorkers(unsigned workers);
    bool writes() const noexcept { return output_ != nullptr; }
    bool reads() const noexcept { return input_ != nullptr; }

    // One unit; scrambling works in place on the bytes. Written units are
    // compressed on worker threads and reach the output in order; flush
    // hands over every one still in flight (units not flushed are dropped).
    void NTFSWrite(std::uint8_t* bytes, std::uint16_t length);
    void flush();
    // Runs done once every unit written before reached the output: at once
    // without one.
    void whenWritten(const std::function<void()>& done);

    // The zlib CRC-32 and count of the stored bytes of every unit written
    // (after flush).
    struct Fingerprint {
        std::uint32_t crc = 0;
        std::uint64_t bytes = 0;
        bool operator==(const Fingerprint&) const = default;
    };
    Fingerprint written() const;
    // Reading back a stream whose units were written as given: the stored
    // bytes of every unit read are taken into a fingerprint, and the data
    // of sequence packets is left undecoded (the caller's buffer keeps what
    // it held). checkReadBack raises image corruption when what was read
    // differs from what was written.
    void readBackAgainst(const Fingerprint& written);
    bool readingBack() const noexcept { return readBack_.has_value(); }
    void checkReadBack() const;
    void NTFSRead(std::uint8_t* bytes, std::uint16_t length);

    void writeIDHeader(std::uint16_t type, std::uint64_t value, std::uint8_t flag);
    // Sets the driver's recInUse, recBad, attrHasData and recSkipped for the
    // classes; raises image corruption for a header that does not match.
    void readIDHeader(std::uint16_t expected, std::uint64_t value, std::uint8_t* flag = nullptr);
    void writePacket(const std::uint8_t* bytes, std::uint32_t length);
    void readPacket(std::uint8_t* bytes, std::uint32_t length);
    void writeFirstSeqPacket(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t clusters);
    void readFirstSeqPacket(std::uint8_t* bytes, std::uint32_t length, std::uint32_t clusters);
    void writeNextSeqPacket(const std::uint8_t* bytes, std::uint32_t length);
    void readNextSeqPacket(std::uint8_t* bytes, std::uint32_t length);
    void writeCRCPacket(std::uint32_t value);
    std::uint32_t readCRCPacket();
    // length: capacity in, data length out. False for a damaged header or
    // a length above the capacity.
    bool readVariableLengthPacket(std::uint8_t* bytes, std::uint32_t& length);

    // The ID_VOLUME packet and its CRC packet into the record; raises for
    // an incompatible or inconsistent volume.
    void writeVolumeInfo(const NtfsVolumeInfo& vol, bool withCrc);
    void readVolumeInfoPacket(NtfsVolumeInfo& vol);

    void reportCRCFailure(std::int64_t record, const char* name, int code, const char* text);

private:
    ParallelRecordCompressor& pipeline();
    bool compressing() const noexcept;
    // One unit from a buffer that stays as it is.
    void writeUnit(const std::uint8_t* bytes, std::uint16_t length);
    void writeData(const std::uint8_t* bytes, std::uint32_t length);
    // With decode false while reading back, the data is only read past.
    void readData(std::uint8_t* bytes, std::uint32_t length, bool decode = true);
    void NTFSRead(std::uint8_t* bytes, std::uint16_t length, bool decode);
    void readStored(std::uint8_t* bytes, std::size_t length);
    void writeHeader(std::uint32_t length);
    bool headerIntact(const std::uint8_t* head, std::uint32_t* length) const;

    NtfsDriverContext& driver_;
    NtfsUnitTransport* output_;
    NtfsUnitTransport* input_;
    int level_ = 0;
    bool scrambleCompressed_ = true;
    ImageRecordReader reader_;
    ImageRecordWriter writer_;
    std::unique_ptr<std::uint8_t[]> scratch_;
    unsigned workers_ = 1;
    std::optional<Fingerprint> readBack_;
    Fingerprint read_;
    std::unique_ptr<ParallelRecordCompressor> pipeline_;
};

} // namespace Tovra::Ntfs
