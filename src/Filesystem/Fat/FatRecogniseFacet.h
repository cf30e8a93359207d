// Tells a FAT volume of one type from its boot sector, with the volume's
// label and the dirty bits of FAT entry 1.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class FatRecogniseFacet : public FilesystemRecogniseFacet {
public:
    FatRecogniseFacet(FilesystemFormatType type, const char* className) : type_(type), className_(className) {}
    FilesystemInfoRef recognise(const VolumeRef& volume) override;

private:
    FilesystemFormatType type_;
    const char* className_;
};

class Fat12RecogniseFacet : public FatRecogniseFacet {
public:
    Fat12RecogniseFacet() : FatRecogniseFacet(fsfFat12, "Fat12RecogniseFacet") {}
};

class Fat16RecogniseFacet : public FatRecogniseFacet {
public:
    Fat16RecogniseFacet() : FatRecogniseFacet(fsfFat16, "Fat16RecogniseFacet") {}
};

class Fat32RecogniseFacet : public FatRecogniseFacet {
public:
    Fat32RecogniseFacet() : FatRecogniseFacet(fsfFat32, "Fat32RecogniseFacet") {}
};

} // namespace Tovra::Filesystem
