// Output through a stream buffer, with line-end translation in text mode.
#pragma once

#include "OpticalMedia/Iostream/ios.h"

#include <cstdint>

namespace Iostream {

class ostream : virtual public ios {
public:
    ostream() = default;
    explicit ostream(streambuf* buffer, int mode = kOut);

    ostream& put(char byte);
    ostream& write(const char* data, std::int64_t length);
    ostream& operator<<(const char* text);
    ostream& flush(bool finishing = false);
    ostream& seekp(std::int64_t position);
    // Caller bytes moved by the last put or write.
    std::int64_t pcount() const { return mCount; }

private:
    // With append every output first moves to the end; false sets fail.
    bool toEndForAppend();
    // The block as it is, or in text mode with each newline as CR LF.
    bool writeLocked(const char* data, std::int64_t length);

    std::int64_t mCount = 0;
};

}
