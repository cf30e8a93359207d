// The receiver of a multicast peer session's progress: texts, phases and
// the question whether to go on.
#pragma once

#include <string>

namespace Tovra {

class Status {
public:
    virtual ~Status() = default;
    virtual void showStatus(const std::string& text) = 0;
    virtual void setPhase(int phase) = 0;
    // 1 abort, 2 finish as master now, anything else go on.
    virtual int pollCancel() = 0;
};

} // namespace Tovra
