#include "TovraImageFile/ImageFileNTFSPartition/Format/StrictPropertySetReader.h"

#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertySet.h"

namespace Tovra {

namespace {

class CheckedDeserialiser : public Utilities::BinaryStreamDeserialiser {
public:
    using BinaryStreamDeserialiser::BinaryStreamDeserialiser;
    void onShortRead() override { failed = true; }
    void onFormatError() override { failed = true; }
    bool failed = false;
};

} // namespace

bool readPropertySetStrictly(const std::uint8_t* bytes, std::size_t length, std::size_t& offset,
                             Utilities::PropertySet& set)
{
    if (bytes == nullptr || offset > length)
        return false;
    Utilities::BinaryStreamMemory stream(static_cast<const void*>(bytes + offset), length - offset);
    CheckedDeserialiser in(stream);
    if (set.read(stream, in, true) != 0 || in.failed)
        return false;
    offset += static_cast<std::size_t>(stream.getPosition());
    return true;
}

} // namespace Tovra
