// The GPT entry of a partition (type GUID, unique GUID, attributes, name)
// held as the four keys of a property set.
#pragma once

#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class PartitionNode;

class VolumePropertiesGpt {
public:
    VolumePropertiesGpt();
    explicit VolumePropertiesGpt(const Utilities::PropertySet& set);
    // Describes a real node; valid only for a GPT partition.
    explicit VolumePropertiesGpt(const PartitionNode& node);
    VolumePropertiesGpt(const VolumePropertiesGpt&) = default;
    VolumePropertiesGpt& operator=(const VolumePropertiesGpt&) = default;
    ~VolumePropertiesGpt();

    void read(const Utilities::PropertySet& set);
    // The held keys replace those of set; set's other keys stay.
    void write(Utilities::PropertySet& set) const;
    bool matchRealVolume(const VolumePropertiesGpt& real) const;

    // Ask only for an available value (an absent key fails an assertion).
    Utilities::UUID getType() const;
    Utilities::UUID getId() const;
    std::uint64_t getAttributes() const;
    std::u16string getName() const;
    bool isTypeAvailable() const;
    bool isIdAvailable() const;
    bool isAttributesAvailable() const;
    bool isNameAvailable() const;
    void setType(const Utilities::UUID& type);
    void setId(const Utilities::UUID& id);
    void setAttributes(std::uint64_t attributes);
    void setName(const std::u16string& name);

    bool isValid() const noexcept { return mValid; }
    void setValid(bool valid) noexcept { mValid = valid; }
    const Utilities::PropertySet& getPropertySet() const noexcept { return mSet; }

private:
    bool has(std::uint32_t id, std::uint8_t tag) const;

    Utilities::PropertySet mSet;
    bool mValid = true;
};

} // namespace Tovra::Disk
