// Assertions: a condition that must hold; a failure is an internal fault.
#pragma once

#include "Core/Exception.h"

namespace Tovra::Core {

class XAssert : public XInternal {
public:
    // The expression text is not copied: pass a literal.
    XAssert(const SourceLocation& location, const char* expression);
    XAssert(const XAssert&) = default;
    ~XAssert() override;

    // "Assertion failed\n", the expression and "\n", then the traced description.
    std::ostream& describe(std::ostream& out) const override;

    const char* getExpression() const noexcept { return expression_; }

private:
    const char* expression_;
};

// Builds an XAssert and hands it to the process's abort server. Returns only
// when the abort server does.
void assertionFailed(const char* file, int line, const char* expression);

} // namespace Tovra::Core

#define TOVRA_ASSERT(condition)                                                   \
    do {                                                                          \
        if (!(condition))                                                         \
            ::Tovra::Core::assertionFailed(__FILE__, __LINE__, #condition);       \
    } while (false)
