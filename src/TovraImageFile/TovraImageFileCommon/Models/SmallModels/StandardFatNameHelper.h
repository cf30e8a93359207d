// The process's FAT name object: a converter for the system's ANSI code page
// and the name rules built on it.
#pragma once

#include <memory>

namespace Tovra::Utilities {
class StringConverter;
}

namespace Tovra {

class FatNameHelper;

class StandardFatNameHelper {
public:
    StandardFatNameHelper();
    ~StandardFatNameHelper();

    FatNameHelper& getFatNameHelper() const;
    Utilities::StringConverter& getStringConverter() const;

private:
    std::shared_ptr<Utilities::StringConverter> mpStringConverter;
    std::shared_ptr<FatNameHelper> mpFatNameHelper;
};

// Made on first use; the exit manager's clean-up destroys it (a later call
// makes a new one).
StandardFatNameHelper& getStandardFatNameHelper();

} // namespace Tovra
