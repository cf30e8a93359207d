// The process's FAT name object: a converter for the system's ANSI code page
// and the FAT engine's name rules built on it.
#pragma once

#include <memory>

namespace Tovra::Utilities {
class StringConverter;
}

namespace Tovra::Filesystem {
class FatNameHelper;
}

namespace Tovra {

class StandardFatNameHelper {
public:
    StandardFatNameHelper();
    ~StandardFatNameHelper();

    Filesystem::FatNameHelper& getFatNameHelper() const;
    Utilities::StringConverter& getStringConverter() const;

private:
    std::shared_ptr<Utilities::StringConverter> mpStringConverter;
    std::shared_ptr<Filesystem::FatNameHelper> mpFatNameHelper;
};

// Made on first use; the exit manager's clean-up destroys it (a later call
// makes a new one).
StandardFatNameHelper& getStandardFatNameHelper();

} // namespace Tovra
