// Input and output over one buffer.
#pragma once

#include "OpticalMedia/Iostream/istream.h"
#include "OpticalMedia/Iostream/ostream.h"

namespace Iostream {

class iostream : public istream, public ostream {
public:
    iostream() = default;
};

}
