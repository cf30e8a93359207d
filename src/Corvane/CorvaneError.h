// Outcome codes of the engine's file operations: the error payload that
// carries one, and the shared result object some operations hand back.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <memory>

namespace Corvane {

class CorvaneError : public Tovra::Core::GenericError {
public:
    explicit CorvaneError(std::int32_t code) : code(code) {}
    ~CorvaneError() override;

    // "Corvane Return Code (<code>)\n", then the code's text without a line
    // end; an unknown code writes the first line only.
    std::ostream& write(std::ostream& out) const override;

    std::int32_t code;
};

// The fixed text of a file-operation code; null for a code outside 0..17.
const char* getCorvaneErrorText(std::int32_t code) noexcept;

class CorvaneReturn {
public:
    CorvaneReturn() = default;
    explicit CorvaneReturn(void* payload) : payload(payload) {}
    explicit CorvaneReturn(std::uint32_t code) : code(code) {}

    void* payload = nullptr;
    std::uint32_t code = 0;
};

using CorvaneReturnRef = std::shared_ptr<CorvaneReturn>;

} // namespace Corvane
