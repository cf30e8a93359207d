#include "Core/CorvaneObject.h"

#include <ostream>

namespace Corvane {

CorvaneObject::~CorvaneObject() = default;

void CorvaneObject::onShutdown()
{
}

std::ostream& CorvaneObject::diagnostic(std::ostream& out)
{
    return out;
}

} // namespace Corvane
