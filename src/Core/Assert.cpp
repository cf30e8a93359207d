/*
 * Turns a failed assertion into an XAssert on the stack and lends it to the abort server by
 * reference; if the server returns, its answer is dropped and execution continues after the
 * assertion.
 */
#include "Core/Assert.h"

#include "Core/AbortServer.h"

#include <ostream>

namespace Tovra::Core {

XAssert::XAssert(const SourceLocation& location, const char* expression)
    : XInternal(location), expression_(expression)
{
}

XAssert::~XAssert() = default;

std::ostream& XAssert::describe(std::ostream& out) const
{
    out << "Assertion failed\n" << expression_ << "\n";
    return TracedException::describe(out);
}

void assertionFailed(const char* file, int line, const char* expression)
{
    XAssert failure(SourceLocation(file, line), expression);
    abortOnAssertion(failure);
}

} // namespace Tovra::Core
