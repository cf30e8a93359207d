// The callback an upper layer installs, or the default form while none is.
#pragma once

#include <utility>

namespace Tovra {

template <class Callback>
class CallbackSlot {
public:
    Callback& get() noexcept { return installed_ != nullptr ? *installed_ : fallback_; }
    // Null puts the default form back; answers the callback installed before.
    Callback* install(Callback* callback) noexcept { return std::exchange(installed_, callback); }

private:
    Callback* installed_ = nullptr;
    Callback fallback_;
};

} // namespace Tovra
