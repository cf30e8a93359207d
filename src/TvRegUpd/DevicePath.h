// The device structures of a BCD device element: a header (device type,
// flags, size) and a payload by type; file and locate devices nest another
// device. Partition references move between disk locations.
#pragma once

#include "Core/ByteCursor.h"
#include "TvRegUpd/DiskLocation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::TvRegUpd {

class DevicePathPartition;
class DevicePathFile;
class DevicePathLocate;

struct DeviceHeader {
    std::uint32_t elementType = 0;
    std::uint32_t deviceType = 0;
    std::uint32_t flags = 0;
    std::uint64_t size = 0;
};

class DevicePath {
public:
    static constexpr std::uint32_t kFile = 0;
    static constexpr std::uint32_t kPartition = 2;
    static constexpr std::uint32_t kBootPartition = 5;
    static constexpr std::uint32_t kPartitionEx = 6;
    static constexpr std::uint32_t kLocate = 8;
    static constexpr std::size_t kHeaderSize = 16;

    // The structure at the start of the bytes; null when its size reaches past
    // them, its type is not understood or its payload does not fill it exactly.
    static std::unique_ptr<DevicePath> parse(std::uint32_t elementType, const std::uint8_t* data, std::size_t size);

    explicit DevicePath(const DeviceHeader& header) : header_(header) {}
    virtual ~DevicePath();
    DevicePath(const DevicePath&) = delete;
    DevicePath& operator=(const DevicePath&) = delete;

    // Moves a partition reference at from to to; true when one moved. A
    // reference is moved once: one already moved is not compared again.
    virtual bool retarget(const DiskLocation& from, const DiskLocation& to);
    virtual void write(Core::ByteWriter& writer) const;
    virtual DevicePathPartition* asPartition() { return nullptr; }
    virtual DevicePathFile* asFile() { return nullptr; }
    virtual DevicePathPartition* asBootPartition() { return nullptr; }
    virtual DevicePathLocate* asLocate() { return nullptr; }

    const DeviceHeader& header() const noexcept { return header_; }
    std::uint64_t size() const noexcept { return header_.size; }

protected:
    DeviceHeader header_;
};

class DevicePathPartition : public DevicePath {
public:
    using DevicePath::DevicePath;
    bool parsePayload(Core::ByteReader& reader);
    bool retarget(const DiskLocation& from, const DiskLocation& to) override;
    void write(Core::ByteWriter& writer) const override;
    DevicePathPartition* asPartition() override;
    DevicePathPartition* asBootPartition() override;

    const DiskLocation& location() const noexcept { return location_; }
    std::uint32_t deviceType() const noexcept { return header_.deviceType; }

private:
    DiskLocation location_;
    std::uint32_t kept_ = 0;
    std::vector<std::uint8_t> trailing_;
    bool moved_ = false;
};

class DevicePathFile : public DevicePath {
public:
    using DevicePath::DevicePath;
    bool parsePayload(Core::ByteReader& reader);
    bool retarget(const DiskLocation& from, const DiskLocation& to) override;
    void write(Core::ByteWriter& writer) const override;
    DevicePathFile* asFile() override { return this; }

    DevicePath* device() const noexcept { return device_.get(); }
    const std::u16string& path() const noexcept { return path_; }

private:
    std::uint32_t kind_ = 0;
    std::vector<std::uint8_t> parameters_;
    std::uint32_t first_ = 0;
    std::uint32_t second_ = 0;
    std::uint32_t third_ = 0;
    std::unique_ptr<DevicePath> device_;
    std::u16string path_;
};

class DevicePathLocate : public DevicePath {
public:
    using DevicePath::DevicePath;
    bool parsePayload(Core::ByteReader& reader);
    bool retarget(const DiskLocation& from, const DiskLocation& to) override;
    void write(Core::ByteWriter& writer) const override;
    DevicePathLocate* asLocate() override { return this; }

    DevicePath* device() const noexcept { return device_.get(); }
    // The path the device is found by; empty when it names an element.
    const std::u16string& text() const noexcept { return text_; }
    bool hasText() const noexcept { return stringFlag_ != 0 && !text_.empty(); }
    // The element of the same object whose text is the path.
    std::uint32_t elementType() const noexcept { return second_; }

private:
    std::uint32_t stringFlag_ = 0;
    std::uint32_t second_ = 0;
    std::uint32_t blockLength_ = 0;
    std::uint32_t value32_ = 0;
    std::uint64_t value64_ = 0;
    std::vector<std::uint8_t> block_;
    std::unique_ptr<DevicePath> device_;
    std::u16string text_;
};

} // namespace Tovra::TvRegUpd
