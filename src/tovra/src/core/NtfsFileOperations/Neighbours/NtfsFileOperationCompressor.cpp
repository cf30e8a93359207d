// Apart from the clone point's code: both name TRANSFER_SIZE.
#include "tovra/src/core/NtfsFileOperations/Neighbours/NtfsFileOperationNeighbours.h"

#include "tovra/src/core/ImageCodec/ImageCompressor.h"

namespace Tovra {

tvCompressor& NtfsFileOperationNeighbours::compressor(ClonePoint*)
{
    // The points carry no compressor of their own yet: one for the process.
    static tvCompressor shared;
    return shared;
}

} // namespace Tovra
