#include "tovra/src/core/drivers/Fat/FatCrc32Walk.h"

#include "Core/Trace.h"
#include "tovra/src/core/drivers/Fat/Crc32List.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"

namespace Tovra {

namespace {

FatCaptureOptions listWalk()
{
    FatCaptureOptions options;
    options.fileCrcs = true;
    return options;
}

class ListWriter : public FatWalkListener {
public:
    explicit ListWriter(std::ostream& out) : writer_(out) { writer_.QrGenCRC32Head(); }
    void entryWalked(unsigned depth, const std::string& path, const FatDirEntry& entry, std::uint32_t crc,
                     LongNameAssembly& names) override
    {
        writer_.QrGenCRC32File(static_cast<int>(depth), path, entry, crc, names, true);
    }
    void listingEnded() override { writer_.endOfListing(); }

private:
    Crc32ListWriter writer_;
};

class ListMatcher : public FatWalkListener {
public:
    explicit ListMatcher(Crc32ListVerifier& verifier) : verifier_(verifier) {}
    void entryWalked(unsigned, const std::string& path, const FatDirEntry& entry, std::uint32_t crc,
                     LongNameAssembly& names) override
    {
        verifier_.QrVfyCRC32File(path, entry, crc);
        names.clearValid();
    }

private:
    Crc32ListVerifier& verifier_;
};

// The section from the list's position matched by one walk.
template <class Walk>
unsigned matchList(std::istream& list, std::ostream& report, FatExceptionFilter& exceptions, Walk walk)
{
    Crc32ListVerifier verifier(list, report, exceptions);
    verifier.QrVfyCRC32Head();
    ListMatcher matcher(verifier);
    walk(matcher);
    verifier.ScanReportMissing(1);
    return verifier.differences();
}

} // namespace

void writeFatCrc32List(FatSourceVolume& source, std::ostream& list, FatSkipFilter* filter)
{
    Core::TraceScope scope("writeFatCrc32List");
    ListWriter writer(list);
    FatCapture walk(source, nullptr, filter, &writer, listWalk());
    walk.QrSendDir();
}

unsigned verifyFatCrc32List(FatSourceVolume& source, std::istream& list, std::ostream& report,
                            FatExceptionFilter& exceptions, FatSkipFilter* filter)
{
    Core::TraceScope scope("verifyFatCrc32List");
    return matchList(list, report, exceptions, [&](FatWalkListener& matcher) {
        FatCapture walk(source, nullptr, filter, &matcher, listWalk());
        walk.QrSendDir();
    });
}

void writeFatCrc32List(FatTreeInput& input, std::ostream& list, bool checkCRC)
{
    Core::TraceScope scope("writeFatCrc32List");
    ListWriter writer(list);
    checkFatTree(input, checkCRC, &writer);
}

unsigned verifyFatCrc32List(FatTreeInput& input, std::istream& list, std::ostream& report,
                            FatExceptionFilter& exceptions, bool checkCRC)
{
    Core::TraceScope scope("verifyFatCrc32List");
    return matchList(list, report, exceptions,
                     [&](FatWalkListener& matcher) { checkFatTree(input, checkCRC, &matcher); });
}

} // namespace Tovra
