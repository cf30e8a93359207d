// A precondition of the models: a failure goes to the abort server like any
// assertion and is then raised as XAssert, so the caller never goes on.
#pragma once

#include "Core/Assert.h"

#define TOVRA_REQUIRE(condition)                                                              \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            ::Tovra::Core::assertionFailed(__FILE__, __LINE__, #condition);                   \
            throw ::Tovra::Core::XAssert(::Tovra::Core::SourceLocation(__FILE__, __LINE__), #condition); \
        }                                                                                     \
    } while (false)
