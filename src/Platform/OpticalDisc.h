// A CD/DVD drive over a disc image file, answering MMC commands: a reader of
// a finished disc (DVD-ROM profile), or a recorder (CD-R or DVD+RW) whose
// disc is the file, blank while the file is empty. A `cdrom` line of the
// machine description on an image file gets one of these; tests install one
// with installDiskDeviceDouble and give it faults.
#pragma once

#include "Platform/DiskIo.h"
#include "Platform/Machine.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Tovra::Platform {

// What a test makes the drive do.
struct OpticalDiscFaults {
    unsigned notReadyPolls = 0;       // TEST UNIT READY answers 2/04/01 this often first
    unsigned longWritePolls = 0;      // after a close, format or blank, 2/04/08 this often
    bool neverFinishes = false;       // ... and for ever
    std::int64_t writeErrorAt = -1;   // a WRITE over this block fails with 3/0C/00
    std::int64_t readErrorAt = -1;    // a READ over this block fails with 3/11/00
    bool synchronizeFails = false;    // SYNCHRONIZE CACHE fails with 3/0C/00
    bool closeFails = false;          // CLOSE TRACK/SESSION fails with 3/0C/00
    std::int64_t capacityBlocks = -1; // another disc size than the medium's
};

class OpticalDisc : public DiskDeviceDouble {
public:
    static constexpr std::int64_t kCdRBlocks = 359847;
    static constexpr std::int64_t kDvdPlusRwBlocks = 2295104;

    // discBlocks: another size of a recorder's discs (-1: the medium's);
    // moreDiscs follow the first, in turn, at each eject, the first again
    // after the last.
    OpticalDisc(std::string hostPath, OpticalMedium medium, std::int64_t discBlocks = -1,
                std::vector<std::string> moreDiscs = {});

    bool scsiCommand(ScsiCommand& command) override;

    void setFaults(const OpticalDiscFaults& faults);
    // Commands seen with this operation code.
    unsigned commandCount(BYTE operation) const;
    // The disc holds a closed session (reads as a finished disc).
    bool closed() const;

private:
    struct Reply;
    void answer(ScsiCommand& command, Reply& reply);
    std::int64_t capacity() const;
    std::int64_t fileBlocks() const;
    bool recorder() const { return mMedium != OpticalMedium::Finished; }
    bool writable() const;
    // READ TRACK INFORMATION of track 1 or 2 (2 only behind a reservation).
    std::vector<BYTE> trackInformation(int track) const;
    // The track a block lies in: 2 behind the reserved track, else 1.
    int trackOf(std::int64_t lba) const;
    // The disc of the file put in, as it is found.
    void load(std::string hostPath);

    mutable std::mutex mMutex;
    std::string mHostPath;
    OpticalMedium mMedium;
    OpticalDiscFaults mFaults;
    std::int64_t mDiscBlocks;
    std::vector<std::string> mDiscs; // the first disc and the further ones
    std::size_t mDisc = 0;
    std::map<BYTE, unsigned> mCounts;
    bool mClosed = false;
    // A CD-R with a reservation: track 1 the reserved blocks from 0, track 2
    // (the data) behind it; without, track 1 is the whole disc.
    bool mTrackReserved = false;
    std::int64_t mReservedBlocks = 0;
    std::int64_t mTrack1Next = 0;
    bool mTrack1Closed = false;
    bool mTrack2Closed = false;
    std::int64_t mNextWritable = 0; // of the data track
    unsigned mBusyPolls = 0;
    unsigned mBusyTotal = 0;
};

namespace detail {
// The drive of a `cdrom` image file line (made at its first command).
std::shared_ptr<OpticalDisc> builtInOpticalDisc(const std::string& hostPath);
// Forgets the drives made so far (a new machine is installed).
void forgetOpticalDiscs();
}

}
