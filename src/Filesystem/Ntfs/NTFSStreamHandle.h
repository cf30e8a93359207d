// One attribute stream of one file: the file kept loaded and the attribute
// its data goes through. Copies share the stream.
#pragma once

#include <memory>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeRangeCollection;

class NTFSStreamHandle {
public:
    NTFSStreamHandle() = default;
    NTFSStreamHandle(std::shared_ptr<NTFSAttributeRangeCollection> file, std::shared_ptr<NTFSAttribute> attribute)
        : file_(std::move(file)), attribute_(std::move(attribute))
    {
    }
    virtual ~NTFSStreamHandle() = default;
    NTFSStreamHandle(const NTFSStreamHandle&) = default;
    NTFSStreamHandle& operator=(const NTFSStreamHandle&) = default;

    const std::shared_ptr<NTFSAttributeRangeCollection>& getFile() const { return file_; }
    const std::shared_ptr<NTFSAttribute>& getAttribute() const { return attribute_; }
    bool hasAttribute() const { return attribute_ != nullptr; }
    void reset()
    {
        attribute_.reset();
        file_.reset();
    }

private:
    std::shared_ptr<NTFSAttributeRangeCollection> file_;
    std::shared_ptr<NTFSAttribute> attribute_;
};

} // namespace Tovra::Filesystem
