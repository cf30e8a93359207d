// The LVM properties of one logical volume, and of one volume group.
#pragma once

#include "Disk/Lvm/LvmConfig.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class VolumePropertiesLvm {
public:
    VolumePropertiesLvm();
    explicit VolumePropertiesLvm(const Utilities::PropertySet& set);
    // From the group's name and a copy of the volume's section.
    VolumePropertiesLvm(const std::string& groupName, const LvmConfig::Node& section);
    ~VolumePropertiesLvm();

    void read(const Utilities::PropertySet& set);
    // The own properties over those of the set.
    void write(Utilities::PropertySet& set) const;
    bool matchRealVolume(const VolumePropertiesLvm& real) const;
    bool isValid() const noexcept { return mValid; }

    std::string getVolumeGroup() const;
    void setVolumeGroup(const std::string& value);
    bool hasVolumeGroup() const;
    std::string getName() const;
    void setName(const std::string& value);
    bool hasName() const;
    // Without dashes.
    std::string getId() const;
    void setId(const std::string& value);
    bool hasId() const;
    std::string getType() const;
    void setType(const std::string& value);
    bool hasType() const;
    std::string getStatus() const;
    void setStatus(const std::string& value);
    bool hasStatus() const;
    std::int32_t getSegmentCount() const;
    void setSegmentCount(std::int32_t value);
    bool hasSegmentCount() const;
    std::int32_t getStripeCount() const;
    void setStripeCount(std::int32_t value);
    bool hasStripeCount() const;
    bool getAllowMultiSegmentLv() const;
    void setAllowMultiSegmentLv(bool value);
    bool hasAllowMultiSegmentLv() const;
    std::uint32_t getDiskRestriction() const;
    void setDiskRestriction(std::uint32_t value);
    bool hasDiskRestriction() const;
    std::uint64_t getPvStartSector() const;
    void setPvStartSector(std::uint64_t value);
    bool hasPvStartSector() const;

private:
    Utilities::PropertySet mSet;
    bool mValid = true;
};

class LvmVolumeGroupProperties {
public:
    LvmVolumeGroupProperties();
    explicit LvmVolumeGroupProperties(const LvmConfig& config);
    virtual ~LvmVolumeGroupProperties();

    std::string getName() const;
    // Without dashes.
    std::string getId() const;
    bool hasId() const;
    std::uint64_t getExtentSize() const;
    std::string getConfig() const;
    void setName(const std::string& value);
    void setId(const std::string& value);
    void setExtentSize(std::uint64_t value);
    void setConfig(const std::string& value);

    void load(const Utilities::PropertySet& set);
    // Loads the first nested set of the array whose group name is name.
    void findByName(const Utilities::Property& sets, const std::string& name);
    // False when a group's set lacks its name or extent size, or holds one
    // of its properties under another type: a damaged record.
    static bool isWellFormed(const Utilities::Property& sets);
    void write(Utilities::PropertySet& set) const;

    bool mFound = true;

private:
    Utilities::PropertySet mSet;
};

} // namespace Tovra::Disk
