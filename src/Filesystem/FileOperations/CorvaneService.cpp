#include "Filesystem/FileOperations/CorvaneService.h"

namespace Corvane {

CorvaneService::~CorvaneService() = default;

const char* CorvaneService::getName() const
{
    return "CorvaneService";
}

} // namespace Corvane
