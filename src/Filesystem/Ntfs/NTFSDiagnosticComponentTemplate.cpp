#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"

namespace Tovra::Filesystem {

NTFSDiagnosticComponentTemplate::~NTFSDiagnosticComponentTemplate() = default;

} // namespace Tovra::Filesystem
