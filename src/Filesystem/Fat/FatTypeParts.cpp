/*
 * Picks the concrete table parser and entry classifier for a FAT type, so that callers work with
 * the base classes only.
 */
#include "Filesystem/Fat/FatTypeParts.h"

#include "Filesystem/Fat/Fat12EntryClassifier.h"
#include "Filesystem/Fat/Fat12TableParser.h"
#include "Filesystem/Fat/Fat16EntryClassifier.h"
#include "Filesystem/Fat/Fat16TableParser.h"
#include "Filesystem/Fat/Fat32EntryClassifier.h"
#include "Filesystem/Fat/Fat32XPTableParser.h"

namespace Tovra::Filesystem {

std::shared_ptr<FatTableParser> FatTypeParts::makeTableParser(int fatType, std::uint64_t bytesPerSector)
{
    if (fatType == 12)
        return std::make_shared<Fat12TableParser>(bytesPerSector);
    if (fatType == 16)
        return std::make_shared<Fat16TableParser>(bytesPerSector);
    // Every value other than 12 and 16 ends here, with no check that it is 32; the caller must
    // pass a valid type.
    return std::make_shared<Fat32XPTableParser>(bytesPerSector);
}

std::unique_ptr<FatEntryClassifier> FatTypeParts::makeEntryClassifier(int fatType, std::uint32_t dataClusters)
{
    if (fatType == 12)
        return std::make_unique<Fat12EntryClassifier>(dataClusters);
    if (fatType == 16)
        return std::make_unique<Fat16EntryClassifier>(dataClusters);
    // Same fallback as for the parser, so both parts agree for any given type.
    return std::make_unique<Fat32EntryClassifier>(dataClusters);
}

} // namespace Tovra::Filesystem
