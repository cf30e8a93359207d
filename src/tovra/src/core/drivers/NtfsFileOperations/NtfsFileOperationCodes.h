// Numbered codes of the file-operation packet layer (image corruption) and
// of the file-operation manager (internal).
#pragma once

namespace Tovra {

inline constexpr int kNtfsIdHeaderShort = 28000;
inline constexpr int kNtfsIdHeaderMismatch = 28001;
inline constexpr int kNtfsLengthShort = 28002;
inline constexpr int kNtfsLengthCorrupt = 28003;
inline constexpr int kNtfsIdHeaderReadShort = 28004;
inline constexpr int kNtfsRawShort = 28005;

inline constexpr int kNtfsTableLoadFailed = 28010;
inline constexpr int kNtfsMountFailed = 28013;
inline constexpr int kNtfsLfoMountFailed = 28014;
inline constexpr int kNtfsDeleteChildFailed = 28015;
inline constexpr int kNtfsDeleteFileNameFailed = 28016;
inline constexpr int kNtfsParentNotFound = 28017;
inline constexpr int kNtfsCreateFailed = 28018;
inline constexpr int kNtfsOpenOnDiskFailed = 28019;
inline constexpr int kNtfsOpenInImageFailed = 28020;
inline constexpr int kNtfsReadInImageFailed = 28021;
inline constexpr int kNtfsWriteOnDiskFailed = 28022;

} // namespace Tovra
