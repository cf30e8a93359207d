#include "Disk/Access/Scsi/DiskDriveAccessAspi.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Scsi/AspiServer.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Disk/Scsi/ScsiFields.h"
#include "Platform/Thread.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Win32/TextTrim.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskDriveAccessAspi";

using ErrorPtr = std::shared_ptr<Core::GenericError>;

std::uint32_t u32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(value);
}

// Bytes outside 0x20..0x7E as spaces, then leading and trailing spaces cut.
std::string cleanText(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            c = ' ';
    }
    const std::size_t first = result.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return Win32::trimTrailingCharacter(result.substr(first), ' ');
}

bool hasMeaningfulByte(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte != 0x00 && byte != 0x20 && byte != 0xFF;
    });
}

} // namespace

// ---- readiness verdicts -----------------------------------------------------

TestUnitReadyErrorHandler::TestUnitReadyErrorHandler() = default;

TestUnitReadyErrorHandler::~TestUnitReadyErrorHandler() = default;

bool TestUnitReadyErrorHandler::handleGenericError(const Core::GenericError&)
{
    mVerdict = giveUp;
    return true;
}

bool TestUnitReadyErrorHandler::handleErrorScsi(const ErrorScsi& error)
{
    const std::uint32_t asc = error.getAdditionalSenseCode();
    const std::uint32_t ascq = error.getAdditionalSenseCodeQualifier();
    if (asc == 0x04 && ascq == 0x01)
        mVerdict = waitAndRetry;
    else if (asc == 0x04 && ascq == 0x02)
        mVerdict = startUnit;
    else if (asc == 0x28 || asc == 0x29)
        mVerdict = retry;
    else
        mVerdict = giveUp;
    return true;
}

int TestUnitReadyErrorHandler::getResult() const
{
    return mStopwatch.hasElapsed(kLimitMs) ? giveUp : mVerdict;
}

// ---- creation -------------------------------------------------------------

bool DiskDriveAccessAspi::isEnabled()
{
    return !diskSetting("DiskDriveAccessAspi::disable", false);
}

bool DiskDriveAccessAspi::isDisk(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun)
{
    std::uint8_t type = 0xFF;
    if (adapter.getDeviceType(u32(target), u32(lun), type))
        return false;
    return isDirectAccessDeviceType(type) || type == 5;
}

bool DiskDriveAccessAspi::isReady(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun)
{
    const std::uint8_t cdb[6] = {};
    return !adapter.executeScsiCommandSync(u32(target), u32(lun), 6, cdb, 100);
}

bool DiskDriveAccessAspi::waitUntilReady(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun)
{
    Core::TraceScope scope(kClassName, "waitUntilReady");
    TestUnitReadyErrorHandler handler;
    for (;;) {
        const std::uint8_t testUnitReady[6] = {};
        ErrorPtr error = adapter.executeScsiCommandSync(u32(target), u32(lun), 6, testUnitReady, 500);
        if (!error)
            return true;
        error->accept(handler);
        switch (handler.getResult()) {
        case TestUnitReadyErrorHandler::waitAndRetry: Sleep(100); break;
        case TestUnitReadyErrorHandler::retry: break;
        case TestUnitReadyErrorHandler::startUnit: {
            const std::uint8_t start[6] = {0x1B, 0, 0, 0, 0x01, 0};
            adapter.executeScsiCommandSync(u32(target), u32(lun), 6, start, kTimeoutMs);
            break;
        }
        default: return false;
        }
    }
}

bool DiskDriveAccessAspi::getGeometry(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun,
                                      std::int64_t& totalSectors, std::int64_t& bytesPerSector, std::int64_t& cdbSize)
{
    Core::TraceScope scope(kClassName, "getGeometry");
    std::uint8_t cdb10[10] = {0x25};
    std::uint8_t answer[32] = {};
    if (adapter.executeScsiCommandSyncRead(u32(target), u32(lun), 10, cdb10, kTimeoutMs, 8, answer))
        return false;
    if (Core::loadBigEndian32(answer) == 0xFFFFFFFFu) {
        std::uint8_t cdb16[16] = {0x9E, 0x10};
        Core::storeBigEndian32(cdb16 + 10, 32);
        std::memset(answer, 0, sizeof answer);
        if (adapter.executeScsiCommandSyncRead(u32(target), u32(lun), 16, cdb16, kTimeoutMs, 32, answer))
            return false;
        totalSectors = static_cast<std::int64_t>(Core::loadBigEndian64(answer) + 1);
        bytesPerSector = Core::loadBigEndian32(answer + 8);
        cdbSize = 16;
        return true;
    }
    totalSectors = static_cast<std::int64_t>(Core::loadBigEndian32(answer)) + 1;
    bytesPerSector = Core::loadBigEndian32(answer + 4);
    cdbSize = 10;
    return true;
}

std::shared_ptr<DiskDriveAccessAspi> DiskDriveAccessAspi::make(const AspiAdapterRef& adapter, std::uint64_t target,
                                                               std::uint64_t lun, bool driveCacheRequest)
{
    Core::TraceScope scope(kClassName, "make");
    if (!adapter || !isEnabled() || !isDisk(*adapter, target, lun) || !waitUntilReady(*adapter, target, lun))
        return nullptr;
    std::int64_t totalSectors = 0, bytesPerSector = 0, cdbSize = 10;
    if (!getGeometry(*adapter, target, lun, totalSectors, bytesPerSector, cdbSize) || totalSectors <= 0 ||
        bytesPerSector <= 0)
        return nullptr;
    return std::make_shared<DiskDriveAccessAspi>(adapter, target, lun, totalSectors, bytesPerSector, cdbSize,
                                                 driveCacheRequest);
}

std::shared_ptr<DiskDriveAccessAspi> DiskDriveAccessAspi::makeBios(std::uint8_t biosDrive, bool driveCacheRequest)
{
    Core::TraceScope scope(kClassName, "makeBios");
    if (!isEnabled())
        return nullptr;
    auto* server = dynamic_cast<AspiServer*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("AspiServer"));
    if (server == nullptr)
        return nullptr;
    for (std::size_t a = 0; a < server->getAdapterCount(); ++a) {
        AspiAdapterRef adapter = server->getAdapter(a);
        for (std::size_t t = 0; t < adapter->getTargetCount(); ++t) {
            if (!isDisk(*adapter, t, 0))
                continue;
            AspiDiskInformation information;
            if (!adapter->getDiskInformation(u32(t), 0, information) &&
                (information.driveFlags == 1 || information.driveFlags == 2) && information.int13Drive == biosDrive)
                return make(adapter, t, 0, driveCacheRequest);
        }
    }
    return nullptr;
}

DiskDriveAccessAspi::DiskDriveAccessAspi(AspiAdapterRef adapter, std::uint64_t target, std::uint64_t lun,
                                         std::int64_t totalSectors, std::int64_t bytesPerSector, std::int64_t cdbSize,
                                         bool driveCacheRequest)
    : mAdapter(std::move(adapter)),
      mTarget(target),
      mLun(lun),
      mTotalSectors(totalSectors),
      mBytesPerSector(bytesPerSector),
      mCdbSize(cdbSize)
{
    Core::TraceScope scope(kClassName, "constructor");
    const std::int64_t limit = cdbSize == 10 ? 0xFFFF : 0xFFFFFFFFll;
    mMaximumTransfer = std::min<std::int64_t>(mAdapter->getMaxTransferLength() / bytesPerSector, limit);
    loadModelAndSerialNumbers();
    loadExternalId();
    if (driveCacheRequest && mDriveCacheAllowed)
        enableDriveCache();
}

DiskDriveAccessAspi::~DiskDriveAccessAspi()
{
    Core::TraceScope scope(kClassName, "destructor");
}

void DiskDriveAccessAspi::loadModelAndSerialNumbers()
{
    Core::TraceScope scope(kClassName, "loadModelAndSerialNumbers");
    mRemovable = false;
    mModelNumber.clear();
    mSerialNumber.clear();
    std::uint8_t inquiry[36] = {};
    const std::uint8_t standard[6] = {0x12, 0, 0, 0, 36, 0};
    if (mAdapter->executeScsiCommandSyncRead(u32(mTarget), u32(mLun), 6, standard, 100, 36, inquiry))
        return;
    mRemovable = (inquiry[1] & 0x80) != 0;
    mVendor.assign(reinterpret_cast<const char*>(inquiry + 8), 8);
    mProduct.assign(reinterpret_cast<const char*>(inquiry + 16), 16);
    mRevision.assign(reinterpret_cast<const char*>(inquiry + 32), 4);
    mModelNumber = cleanText(mVendor);
    for (const std::string& part : {cleanText(mProduct), cleanText(mRevision)}) {
        if (part.empty())
            continue;
        if (!mModelNumber.empty())
            mModelNumber += ' ';
        mModelNumber += part;
    }
    if (!diskSetting("DiskDriveAccessAspi::GetSerialNumber", true))
        return;
    std::uint8_t page[255] = {};
    std::uint8_t cdb[6] = {0x12, 0x01, 0x80, 0, 36, 0};
    ErrorPtr error = mAdapter->executeScsiCommandSyncRead(u32(mTarget), u32(mLun), 6, cdb, 100, 36, page);
    if (!error && std::memcmp(page, inquiry, 36) == 0)
        return;    // the unit ignores EVPD
    cdb[4] = 255;
    std::memset(page, 0, sizeof page);
    if (mAdapter->executeScsiCommandSyncRead(u32(mTarget), u32(mLun), 6, cdb, 100, 255, page))
        return;
    const std::size_t length = std::min<std::size_t>(page[3], 251);
    mUnitSerial.assign(reinterpret_cast<const char*>(page + 4), length);
    mSerialNumber = cleanText(mUnitSerial);
}

void DiskDriveAccessAspi::loadExternalId()
{
    Core::TraceScope scope(kClassName, "loadExternalId");
    mHasBiosNumber = false;
    AspiDiskInformation information;
    if (mAdapter->getDiskInformation(u32(mTarget), u32(mLun), information))
        return;
    if (information.driveFlags == 1 || information.driveFlags == 2) {
        mHasBiosNumber = true;
        mBiosDriveNumber = information.int13Drive;
        mBiosDriveIndex = static_cast<std::uint8_t>(information.int13Drive & 0x7F);
    }
}

void DiskDriveAccessAspi::enableDriveCache()
{
    Core::TraceScope scope(kClassName, "enableDriveCache");
    std::uint8_t head[4] = {};
    const std::uint8_t sense4[6] = {0x1A, 0x08, 0x08, 0, 4, 0};
    if (mAdapter->executeScsiCommandSyncRead(u32(mTarget), u32(mLun), 6, sense4, 100, 4, head))
        return;
    const auto n = static_cast<std::uint8_t>(head[0] + 1);
    std::uint8_t data[255] = {};
    const std::uint8_t senseN[6] = {0x1A, 0x08, 0x08, 0, n, 0};
    if (mAdapter->executeScsiCommandSyncRead(u32(mTarget), u32(mLun), 6, senseN, 100, n, data))
        return;
    if (!(data[0] > 14 && (data[4] & 0x3F) == 8 && data[5] > 9))
        return;
    if ((data[6] & 0x04) && !(data[6] & 0x01))
        return;
    data[0] = 0;
    data[4] &= 0x7F;
    data[6] = static_cast<std::uint8_t>((data[6] & 0xFE) | 0x04);
    const std::uint8_t select[6] = {0x15, 0x10, 0, 0, n, 0};
    mAdapter->executeScsiCommandSyncWrite(u32(mTarget), u32(mLun), 6, select, 100, n, data);
}

// ---- transfers --------------------------------------------------------------

void DiskDriveAccessAspi::buildCdb(Command command, std::int64_t lba, std::int64_t count, std::uint8_t* cdb) const
{
    std::memset(cdb, 0, 16);
    if (mCdbSize == 16) {
        cdb[0] = command == Command::Read ? 0x88 : command == Command::Write ? 0x8A : 0x8F;
        Core::storeBigEndian64(cdb + 2, static_cast<std::uint64_t>(lba));
        Core::storeBigEndian32(cdb + 10, static_cast<std::uint32_t>(count));
    } else {
        cdb[0] = command == Command::Read ? 0x28 : command == Command::Write ? 0x2A : 0x2F;
        Core::storeBigEndian32(cdb + 2, static_cast<std::uint32_t>(lba));
        Core::storeBigEndian16(cdb + 7, static_cast<std::uint16_t>(count));
    }
}

bool DiskDriveAccessAspi::handleCommonScsiErrors(const ErrorPtr& error)
{
    Core::TraceScope scope(kClassName, "handleCommonScsiErrors");
    TestUnitReadyErrorHandler handler;
    error->accept(handler);
    if (handler.getResult() == TestUnitReadyErrorHandler::giveUp)
        return false;
    return waitUntilReady(*mAdapter, mTarget, mLun);
}

ErrorPtr DiskDriveAccessAspi::runWithRetry(Command command, std::int64_t lba, std::int64_t count, void* buffer,
                                           std::uint32_t timeout)
{
    std::uint8_t cdb[16];
    buildCdb(command, lba, count, cdb);
    const auto cdbLength = static_cast<std::uint32_t>(mCdbSize);
    const auto bytes = static_cast<std::uint32_t>(count * mBytesPerSector);
    ErrorPtr error;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        switch (command) {
        case Command::Read:
            error = mAdapter->executeScsiCommandSyncRead(u32(mTarget), u32(mLun), cdbLength, cdb, timeout, bytes, buffer);
            break;
        case Command::Write:
            error = mAdapter->executeScsiCommandSyncWrite(u32(mTarget), u32(mLun), cdbLength, cdb, timeout, bytes,
                                                          buffer);
            break;
        case Command::Verify:
            error = mAdapter->executeScsiCommandSync(u32(mTarget), u32(mLun), cdbLength, cdb, timeout);
            break;
        }
        if (!error || attempt == 3 || !handleCommonScsiErrors(error))
            break;
    }
    return error;
}

ErrorPtr DiskDriveAccessAspi::readBlocks(std::int64_t lba, std::int64_t count, void* buffer, std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "readBlocks");
    if (count <= 0)
        return nullptr;
    return runWithRetry(Command::Read, lba, count, buffer, timeout);
}

std::int64_t DiskDriveAccessAspi::read(std::int64_t firstBlock, std::int64_t count, void* buffer)
{
    Core::TraceScope scope(kClassName, "read");
    if (count <= 0)
        return count;
    if (ErrorPtr error = readBlocks(firstBlock, count, buffer, kTimeoutMs))
        throw XDiskError(TOVRA_HERE, error);
    return count;
}

std::int64_t DiskDriveAccessAspi::write(std::int64_t firstBlock, std::int64_t count, const void* buffer)
{
    Core::TraceScope scope(kClassName, "write");
    if (count <= 0)
        return count;
    if (ErrorPtr error = runWithRetry(Command::Write, firstBlock, count, const_cast<void*>(buffer), kTimeoutMs))
        throw XDiskError(TOVRA_HERE, error);
    return count;
}

std::int64_t DiskDriveAccessAspi::verify(std::int64_t firstBlock, std::int64_t count)
{
    Core::TraceScope scope(kClassName, "verify");
    if (count <= 0)
        return count;
    if (ErrorPtr error = runWithRetry(Command::Verify, firstBlock, count, nullptr, kTimeoutMs))
        throw XDiskError(TOVRA_HERE, error);
    return count;
}

bool DiskDriveAccessAspi::supportsAsyncIo()
{
    return !mAdapter->isSynchronous();
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccessAspi::asyncRead(std::int64_t firstBlock, std::int64_t count,
                                                                   void* buffer)
{
    Core::TraceScope scope(kClassName, "asyncRead");
    std::uint8_t cdb[16];
    buildCdb(Command::Read, firstBlock, count, cdb);
    mLastAsyncIo = mAdapter->executeScsiCommandAsyncRead(u32(mTarget), u32(mLun), static_cast<std::uint32_t>(mCdbSize),
                                                         cdb, kTimeoutMs,
                                                         static_cast<std::uint32_t>(count * mBytesPerSector), buffer);
    return mLastAsyncIo;
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccessAspi::asyncWrite(std::int64_t firstBlock, std::int64_t count,
                                                                    const void* buffer)
{
    Core::TraceScope scope(kClassName, "asyncWrite");
    std::uint8_t cdb[16];
    buildCdb(Command::Write, firstBlock, count, cdb);
    mLastAsyncIo = mAdapter->executeScsiCommandAsyncWrite(u32(mTarget), u32(mLun),
                                                          static_cast<std::uint32_t>(mCdbSize), cdb, kTimeoutMs,
                                                          static_cast<std::uint32_t>(count * mBytesPerSector), buffer);
    return mLastAsyncIo;
}

void DiskDriveAccessAspi::completeUnsafeAsyncIos()
{
    Core::TraceScope scope(kClassName, "completeUnsafeAsyncIos");
    if (!mLastAsyncIo)
        return;
    std::shared_ptr<Utilities::AsyncIo> io = std::move(mLastAsyncIo);
    mLastAsyncIo.reset();
    io->wait(kTimeoutMs);
    if (!io->isComplete()) {
        io->abort();
        // An unfinished transfer is a failure, never a success.
        throw XDiskError(TOVRA_HERE, std::make_shared<ErrorAspi>(0x02));
    }
    if (ErrorPtr error = io->getResult(nullptr))
        throw XDiskError(TOVRA_HERE, error);
}

void DiskDriveAccessAspi::reset()
{
    Core::TraceScope scope(kClassName, "reset");
    mAdapter->resetDevice(u32(mTarget), u32(mLun), kTimeoutMs);
}

bool DiskDriveAccessAspi::hasId(std::int32_t kind)
{
    switch (kind) {
    case 11: return hasMeaningfulByte(mVendor);
    case 12: return hasMeaningfulByte(mProduct);
    case 13: return hasMeaningfulByte(mRevision);
    case 14: return hasMeaningfulByte(mUnitSerial);
    case kIdBiosDrive: return mHasBiosNumber;
    default: return false;
    }
}

std::string DiskDriveAccessAspi::getAsciiId(std::int32_t kind)
{
    switch (kind) {
    case 11: return mVendor;
    case 12: return mProduct;
    case 13: return mRevision;
    case 14: return mUnitSerial;
    default: return {};
    }
}

std::uint32_t DiskDriveAccessAspi::getNumericId(std::int32_t kind)
{
    return kind == kIdBiosDrive ? mBiosDriveNumber : 0;
}

bool DiskDriveAccessAspi::isFavoured()
{
    return diskSetting("DiskDriveAccessAspi::favour", false);
}

std::shared_ptr<Core::GenericError> DiskDriveAccessAspi::testReadAccess()
{
    Core::TraceScope scope(kClassName, "testReadAccess");
    std::vector<std::uint8_t> block(static_cast<std::size_t>(mBytesPerSector));
    return readBlocks(0, 1, block.data(), 500);
}

} // namespace Tovra::Disk
