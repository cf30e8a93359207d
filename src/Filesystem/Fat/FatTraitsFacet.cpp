/*
 * Answers whether a name is a valid long name through a helper that is built on the first call and
 * reused afterwards.
 */
#include "Filesystem/Fat/FatTraitsFacet.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

namespace Tovra::Filesystem {

FatTraitsFacet::FatTraitsFacet() = default;
FatTraitsFacet::~FatTraitsFacet() = default;

bool FatTraitsFacet::isValidName(const std::u16string& name)
{
    Core::TraceScope scope("FatTraitsFacet", "isValidName");
    // The OEM code page is read only here, so this facet keeps the first one it saw.
    if (names_ == nullptr)
        names_ = std::make_shared<FatNameHelper>(
            Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().oemCodePage())));
    return names_->isValidLongName(name);
}

} // namespace Tovra::Filesystem
