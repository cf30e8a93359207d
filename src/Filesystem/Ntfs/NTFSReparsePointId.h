// A file's key in the volume's reparse-point index: the tag of its
// $REPARSE_POINT followed by its file reference, 12 bytes packed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class NTFSAttribute;

class NTFSReparsePointId {
public:
    static constexpr std::size_t kKeyLength = 12;

    // A value of 7 bytes or fewer gives tag 0; a short read is bad data.
    explicit NTFSReparsePointId(std::shared_ptr<NTFSAttribute> attribute);
    virtual ~NTFSReparsePointId();

    std::uint32_t getReparseTag() const;
    std::uint64_t getFileReference() const;
    const std::uint8_t* getKey() const { return key_.data(); }
    // False when the volume has no reparse-point database or it lacks the key.
    bool removeFromDatabase();

private:
    std::array<std::uint8_t, kKeyLength> key_{};
    std::shared_ptr<NTFSAttribute> attribute_;
};

} // namespace Tovra::Filesystem
