// $Volume (record 3): the label in $VOLUME_NAME and the version and flags,
// among them the chkdsk bit, in $VOLUME_INFORMATION.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Tovra::Filesystem {

class NTFSFilesystem;

namespace NTFSOds {
// Eight reserved bytes, major and minor version, flags (bit 0: chkdsk).
using VOLUME_INFORMATION = std::array<std::uint8_t, 12>;
} // namespace NTFSOds

class NTFSVolumeFile {
public:
    static constexpr std::uint64_t kRecordNumber = 3;
    static constexpr std::uint32_t kVolumeName = 0x60;
    static constexpr std::uint32_t kVolumeInformation = 0x70;
    static constexpr std::uint16_t kChkdskBit = 0x0001;

    explicit NTFSVolumeFile(NTFSFilesystem* volume);
    virtual ~NTFSVolumeFile();

    // Loads the label (empty without $VOLUME_NAME) and the information;
    // false without $VOLUME_INFORMATION or on a short read.
    bool detect();
    bool initialise(const std::u16string& name, std::uint8_t major, std::uint8_t minor, std::uint16_t flags);
    // Writes the information and the label back, the label's stream cut to it.
    bool save(bool cached);

    std::u16string getVersionString() const;
    std::pair<std::uint8_t, std::uint8_t> getVersion() const;
    std::u16string getVolumeName() const { return name_; }
    bool getChkdskBitState() const;
    std::uint16_t getFlags() const;

    // Each changes the value, then saves; a failed save raises
    // XNTFSUnexpectedError with the new value kept in memory.
    void setChkdskBitState(bool set);
    void setFlags(std::uint16_t flags);
    void setVersion(std::uint8_t major, std::uint8_t minor);
    void setVolumeName(const std::u16string& name);

private:
    NTFSOds::VOLUME_INFORMATION& information();

    NTFSFilesystem* volume_;
    std::shared_ptr<NTFSOds::VOLUME_INFORMATION> information_;
    std::u16string name_;
};

} // namespace Tovra::Filesystem
