// Input through a stream buffer; text mode drops carriage returns.
#pragma once

#include "OpticalMedia/Iostream/ios.h"

#include <cstdint>

namespace Iostream {

class istream : virtual public ios {
public:
    istream() = default;
    explicit istream(streambuf* buffer, int mode = kIn);

    // The next byte, or kEof (and eof set) at the end.
    int get();
    istream& read(char* destination, std::int64_t count);
    istream& seekg(std::int64_t position);
    istream& seekg(std::int64_t offset, int direction);
    std::int64_t tellg();
    int sync();
    // Bytes stored by the last get or read.
    std::int64_t gcount() const { return mCount; }

private:
    std::int64_t mCount = 0;
};

}
