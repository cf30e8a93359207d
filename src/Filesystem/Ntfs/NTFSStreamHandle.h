// One attribute stream of one file: the file kept loaded and the attribute
// its data goes through. Copies share the stream.
#pragma once

#include "Core/NotifyPtr.h"

#include <memory>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeRangeCollection;

// A file as the stream server's file map hands it out.
using NTFSFileHandle = Core::NotifyPtr<NTFSAttributeRangeCollection>;

class NTFSStreamHandle {
public:
    NTFSStreamHandle();
    // The attribute's first handle takes its size snapshot.
    NTFSStreamHandle(NTFSFileHandle file, std::shared_ptr<NTFSAttribute> attribute);
    virtual ~NTFSStreamHandle();
    NTFSStreamHandle(const NTFSStreamHandle&);
    NTFSStreamHandle& operator=(const NTFSStreamHandle&);

    const NTFSFileHandle& getFile() const { return file_; }
    const std::shared_ptr<NTFSAttribute>& getAttribute() const { return attribute_; }
    bool hasAttribute() const { return attribute_ != nullptr; }
    // The attribute first, then the file.
    void reset();

private:
    NTFSFileHandle file_;
    std::shared_ptr<NTFSAttribute> attribute_;
};

} // namespace Tovra::Filesystem
