#include "Corvane/CorvaneError.h"

#include <ostream>

namespace Corvane {

namespace {

struct CodeText {
    std::int32_t code;
    const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {0, "No error"},
    {1, "Failed file exists"},
    {2, "Cannot backup file"},
    {3, "Access denied"},
    {4, "Cannot create hard link"},
    {5, "File not found"},
    {6, "File system not found"},
    {7, "Failed to mount file system"},
    {8, "Failed to create directory"},
    {9, "Failed to create file"},
    {10, "File not written"},
    {11, "Destination disk full"},
    {12, "Rename only supports same volume"},
    {13, "User cancelled operation"},
    {14, "File exists"},
    {15, "A bad sector was encountered during write"},
    {16, "Bad data"},
    {17, "Unknown file error"},
};

} // namespace

CorvaneError::~CorvaneError() = default;

const char* getCorvaneErrorText(std::int32_t code) noexcept
{
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return nullptr;
}

std::ostream& CorvaneError::write(std::ostream& out) const
{
    out << "Corvane Return Code (" << code << ")\n";
    if (const char* text = getCorvaneErrorText(code)) {
        out << text;
    }
    return out;
}

} // namespace Corvane
