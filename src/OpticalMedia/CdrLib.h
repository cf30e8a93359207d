// The CD library's plain entry points.
#pragma once

#include "OpticalMedia/Iostream/fstream.h"
#include "OpticalMedia/IsoReader/I_SimpleIsoReader.h"
#include "OpticalMedia/IsoTree/I_CdDrive.h"

#include <cstddef>
#include <memory>

namespace Tovra {

// Probes \\.\CdRom0, 1, ... up to the first that does not open (at most 10)
// while the cached count is 0; the cached count.
int CDRLIB_GetDriveCount();
// The drive of an index below the probed count that answers as an optical
// device; null otherwise (no probe here).
std::shared_ptr<I_CdDrive> CDRLIB_GetNewICdDrive(int index);
// A reader of the disc in the drive, its descriptors read.
std::shared_ptr<I_SimpleIsoReader> CDRLIB_GetNewISimpleIsoReader(std::shared_ptr<I_CdDrive> drive);
// A drive that writes an ISO image into the file; null without a path.
std::shared_ptr<I_CdDrive> CDRLIB_GetNewIsoFileICdDrive(const char* path);
// Closes an open log and opens the name (truncated, shared for reading and
// writing); a file that does not open gives a stream in the failed state.
Iostream::ofstream* CDRLIB_OpenLog(const char* name);
void CDRLIB_CloseLog();
// 0x040000: 4.0.0.
int CDRLIB_GetVersion();
// History line n (0 the oldest kept), cut to the buffer and terminated; past
// the end an empty text.
void CDRLIB_GetDiagnosticLine(int n, char* buffer, std::size_t size);
// Unlocks the open drive's volume when it is locked and closes the handle.
void CDRLIB_CloseDrive();

}
