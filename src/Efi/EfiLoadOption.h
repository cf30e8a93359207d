// UEFI load options (the value of a Boot#### variable): attributes, a
// description, a device path and optional data; the Windows boot manager's
// optional data (OS load options and the Windows directory's path) is read
// and written, any other optional data is not kept. Reads are bounded by the
// bytes given.
#pragma once

#include "Core/ByteCursor.h"
#include "Efi/EfiDevicePath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Efi {

class MicrosoftOptionalNode {
public:
    virtual ~MicrosoftOptionalNode();
    virtual std::string dump() const { return {}; }
    // The 12-byte head.
    virtual bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const;
    virtual std::uint32_t length() const { return 12; }
    virtual bool operator==(const MicrosoftOptionalNode& other) const = 0;

    void addHeader(std::uint32_t count) { lengthWord_ += count; }
    void addChild(const MicrosoftOptionalNode& child, bool offset);
    bool isValid() const noexcept { return valid_; }

protected:
    // The head at the reader; false when it is short.
    bool loadHead(Core::ByteReader& reader);

    bool valid_ = false;
    std::uint32_t version_ = 1;
    std::uint32_t lengthWord_ = 0;
    std::uint32_t thirdWord_ = 4;
};

class MicrosoftOptionalNodeBootOptions : public MicrosoftOptionalNode {
public:
    explicit MicrosoftOptionalNodeBootOptions(const std::u16string& options);
    MicrosoftOptionalNodeBootOptions(const std::uint8_t* data, std::size_t count);

    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const override;
    std::uint32_t length() const override { return 12 + padded_; }
    bool operator==(const MicrosoftOptionalNode& other) const override;

    const std::u16string& options() const noexcept { return options_; }
    // 2 × (characters + 1) rounded up to a multiple of 4.
    static std::uint32_t paddedSize(std::size_t characters);

private:
    std::u16string options_;
    std::uint32_t padded_ = 0;
};

class MicrosoftOptionalNodeWindowsDirectory : public MicrosoftOptionalNode {
public:
    explicit MicrosoftOptionalNodeWindowsDirectory(const EfiDevicePath& path);
    MicrosoftOptionalNodeWindowsDirectory(const std::uint8_t* data, std::size_t count);

    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const override;
    std::uint32_t length() const override { return 12 + path_->totalLength(); }
    bool operator==(const MicrosoftOptionalNode& other) const override;

    const EfiDevicePath& path() const noexcept { return *path_; }

private:
    EfiDevicePathRef path_;
};

class MicrosoftOptionalData {
public:
    MicrosoftOptionalData(const std::u16string& options, const EfiDevicePath& windowsDirectory);
    MicrosoftOptionalData(const std::uint8_t* data, std::size_t count);

    bool loadData(const std::uint8_t* data, std::size_t count);
    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const;
    bool operator==(const MicrosoftOptionalData& other) const;
    std::string dump() const;

    bool isValid() const noexcept { return valid_; }
    std::uint32_t length() const noexcept { return length_; }
    const std::vector<std::shared_ptr<MicrosoftOptionalNode>>& nodes() const noexcept { return nodes_; }

private:
    bool valid_ = false;
    std::uint32_t length_ = 8;
    std::vector<std::shared_ptr<MicrosoftOptionalNode>> nodes_;
};

class EfiLoadOption {
public:
    static constexpr std::uint32_t kActive = 1;

    // Windows optional data when windowsDirectory is valid.
    EfiLoadOption(const std::u16string& description, const EfiDevicePath& path, const std::u16string& options,
                  const EfiDevicePath& windowsDirectory);
    EfiLoadOption(const std::uint8_t* data, std::size_t count);

    bool loadData(const std::uint8_t* data, std::size_t count);
    bool generateData(std::uint8_t* buffer, std::size_t size) const;
    bool operator==(const EfiLoadOption& other) const;
    std::string dump() const;
    // The path's node of the captured partition replaced by the target's
    // (see EfiDevicePath::retarget); lengths follow.
    bool retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet, std::uint64_t start,
                  const std::shared_ptr<EfiDevicePathNodeHardDriveMedia>& target, bool strip);
    bool retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet, std::uint64_t start,
                  const std::shared_ptr<Disk::PartitionNode>& target, bool strip);

    bool isValid() const noexcept { return valid_; }
    std::uint32_t attributes() const noexcept { return attributes_; }
    const std::u16string& description() const noexcept { return description_; }
    const EfiDevicePathRef& devicePath() const noexcept { return path_; }
    const std::shared_ptr<MicrosoftOptionalData>& optionalData() const noexcept { return optional_; }
    std::uint64_t totalLength() const noexcept { return totalLength_; }

private:
    // The lengths after the path changed.
    void updateLengths();

    bool valid_ = false;
    std::uint32_t attributes_ = kActive;
    std::uint16_t filePathListLength_ = 0;
    std::u16string description_;
    EfiDevicePathRef path_;
    std::uint32_t optionalLength_ = 0;
    std::shared_ptr<MicrosoftOptionalData> optional_;
    std::uint64_t totalLength_ = 0;
};

} // namespace Tovra::Efi
