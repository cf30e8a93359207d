// Fingerprint ("@VF") and match-disk ("@MATCHDISK") identifiers turned into
// the disk:partition form. Resolving reads the disks; a fingerprint found
// away from its disk's preferred sector is copied there.
#pragma once

#include "Filesystem/VolumeAttributes/VolumeAttributes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace Tovra::Utilities {
class UriAst;
}

namespace Tovra::Filesystem {

enum LfoVolumeIdError : std::int32_t {
    lfoVolumeIdOk = 0,
    lfoVolumeIdFingerprintNotFound = 1,
    lfoVolumeIdInvalidFingerprint = 2,
    lfoVolumeIdInvalidOffsetFormat = 3,
    lfoVolumeIdNoFingerprint = 4,
    lfoVolumeIdInvalidOffset = 5,
    lfoVolumeIdUnreadableDrive = 6,
    lfoVolumeIdMalformedMatch = 7,
    lfoVolumeIdNoMatch = 8,
    lfoVolumeIdMultipleMatches = 9,
};

std::string lfoVolumeIdErrorName(std::int32_t code);

class LfoIdentifierStatus {
public:
    std::int32_t getCode() const noexcept { return mCode; }
    void set(std::int32_t code, std::shared_ptr<std::string> detail = {})
    {
        mCode = code;
        mDetail = std::move(detail);
    }
    void print(std::ostream& out) const;

private:
    std::int32_t mCode = 0;
    std::shared_ptr<std::string> mDetail;
};

using Uuid = std::array<std::uint8_t, 16>; // first three fields little-endian

bool getUuid(const std::string& text, Uuid& uuid);
// The 0-based disk carrying the UUID in a tag-4 record of its first track;
// the record is also set in the disk's preferred sector when it lies
// elsewhere (fingerprintCopySectorSource).
int findDiskByFingerprint(const Uuid& uuid, LfoIdentifierStatus& status);
// 0-based; -1 when no volume of the disk starts there. Start -1: the count
// of the disk's volumes.
int findPartitionForOffset(int disk, std::int64_t start);
bool convertPartitionOffsetsToIndices(int disk, std::int32_t* values, std::size_t count);
// After the "@VF" prefix; the rest, or none on failure.
std::optional<std::string> convertFingerprintVolumeItem(const std::string& text, std::string& out,
                                                        LfoIdentifierStatus& status);
void convertFingerprintIdentifier(const std::string& text, std::string& out, LfoIdentifierStatus& status);

// Decimal, or hexadecimal after an 'x', with an optional '-'. A character
// that is none of these sets status 7 and gives 0.
std::int64_t numberfy(const std::u16string& text, LfoIdentifierStatus& status);
void fillAttribute(const std::u16string& name, const std::u16string& value, VolumeAttributes& wanted,
                   LfoIdentifierStatus& status);
std::u16string evaluateAst(const std::shared_ptr<Utilities::UriAst>& ast, VolumeAttributes& wanted,
                           LfoIdentifierStatus& status);
// 0 one match, 1 none, 2 several; disk and partition counted from 1.
int attribsToDiskPartition(const VolumeAttributes& wanted, int& disk, int& partition);
// The bytes of the input consumed; a syntax error raises UriException.
std::size_t convertMatchDiskIdentifier(const std::string& text, std::string& out, LfoIdentifierStatus& status);

// Receives each trace line of the match-disk conversion (the engine's debug
// log); without one the lines go nowhere.
std::function<void(const std::string&)>& identifierTraceSink();

} // namespace Tovra::Filesystem
