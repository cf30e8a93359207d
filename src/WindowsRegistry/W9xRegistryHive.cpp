#include "WindowsRegistry/W9xRegistryHive.h"

#include "Core/Exception.h"
#include "Core/Trace.h"

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "W9xRegistryHive";
}

W9xRegistryHive* W9xRegistryHive::make(const Filesystem::LfoStreamRef& stream, const std::u16string& fileName,
                                       bool readOnly, StringConverterRef converter, bool throwIfUnrecognized)
{
    Core::TraceScope trace(kClass, "make");
    W9xRegistryFileRef file = W9xRegistryFile::make(stream, fileName, readOnly);
    if (!file) {
        if (throwIfUnrecognized)
            throw Core::XRuntimeGeneric(TOVRA_HERE,
                                        std::make_shared<Core::ErrorString>("Registry file format not recognized"));
        return nullptr;
    }
    return new W9xRegistryHive(std::move(file), readOnly, std::move(converter));
}

W9xRegistryHive::W9xRegistryHive(W9xRegistryFileRef file, bool readOnly, StringConverterRef converter)
    : file_(std::move(file)), readOnly_(readOnly)
{
    Core::TraceScope trace(kClass, "W9xRegistryHive");
    header_ = std::make_unique<W9xRegistryHeader>(file_);
    keyNodeServer_ = std::make_unique<W9xRegistryKeyNodeServer>(file_, *header_);
    dataBlockServer_ = std::make_unique<W9xRegistryDataBlockServer>(file_, *header_);
    recordServer_ = std::make_unique<W9xRegistryRecordServer>(*dataBlockServer_, readOnly_);
    keyServer_ = std::make_unique<W9xRegistryKeyServer>(*recordServer_, *keyNodeServer_, std::move(converter));
    // The root must be a valid node of the area.
    keyNodeServer_->getNode(keyNodeServer_->getRootNodeId());
    rootKey_ = keyServer_->getKey(keyNodeServer_->getRootNodeId());
}

W9xRegistryHive::~W9xRegistryHive()
{
    Core::TraceScope trace(kClass, "~W9xRegistryHive");
    rootKey_.reset();
    keyServer_.reset();
    recordServer_.reset();
    dataBlockServer_.reset();
    keyNodeServer_.reset();
    header_.reset();
}

void W9xRegistryHive::flush()
{
    Core::TraceScope trace(kClass, "flush");
    dataBlockServer_->flush();
    keyNodeServer_->flush();
    header_->flush();
}

void W9xRegistryHive::setStringConverter(StringConverterRef converter)
{
    keyServer_->setStringConverter(std::move(converter));
}

} // namespace Tovra::WindowsRegistry
