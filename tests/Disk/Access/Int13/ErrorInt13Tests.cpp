/*
 * Checks the printed line and the failure flag that a status byte yields.
 */
#include "Disk/Access/Int13/ErrorInt13.h"

#include <gtest/gtest.h>

#include <sstream>

using Tovra::Disk::ErrorInt13;

TEST(ErrorInt13, TextsAndFailure)
{
    // A corrected read (0x11) is no failure, while an unknown status other than 0 is one. The code
    // prints as two lower-case hex digits.
    struct Case {
        std::uint8_t status;
        const char* text;
        bool failure;
    } cases[] = {
        {0x80, "Int13 error: timeout (0x80)\n", true},
        {0x11, "Int13 error: data ECC corrected (0x11)\n", false},
        {0x00, "Int13 error: unknown error (0x00)\n", false},
        {0xCC, "Int13 error: write fault (0xcc)\n", true},
        {0x42, "Int13 error: unknown error (0x42)\n", true},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        ErrorInt13(c.status).write(out);
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(ErrorInt13(c.status).isFailure(), c.failure);
    }
}
