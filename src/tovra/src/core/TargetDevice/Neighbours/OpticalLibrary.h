// What the CD/DVD device needs of the optical library's drives, which are not
// here yet: no drive object is made for any index.
#pragma once

#include <memory>
#include <string>

namespace Tovra {

class I_CdDrive {
public:
    virtual ~I_CdDrive() = default;
    virtual bool isWriter() = 0;
    virtual std::string identification() = 0;
    virtual std::string revision() = 0;
    // 0 ready, 8 becoming ready, other codes.
    virtual int status() = 0;
};

// The drive of a 0-based index; none past the last.
std::shared_ptr<I_CdDrive> CDRLIB_GetNewICdDrive(int index);

} // namespace Tovra
