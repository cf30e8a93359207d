/*
 * Feeds hand-built error payloads to the classifier and compares the disk error class it returns
 * with a table of expected values. The first test mixes controller, Int13, SCSI, ASPI, Win32 and
 * plain string errors, and also reads the class back from the classifier afterwards. The second
 * starts from errno values, converts them with the platform's mapping and classifies the result,
 * so a change in either step can break it.
 */
#include "Disk/ErrorClassifier/DiskErrorClassifier.h"

#include "Disk/Access/Int13/ErrorInt13.h"
#include "Disk/Ata/ErrorIdeController.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Tovra::Disk;
using Tovra::Core::ErrorString;
using Tovra::Core::ErrorWin32;

namespace {

std::shared_ptr<Tovra::Core::GenericError> scsi(std::uint8_t host, std::uint8_t target, std::uint8_t byte0,
                                                std::uint8_t key)
{
    // Laid out like fixed-format sense data: byte 0 is the response code with its valid bit, byte
    // 2 the sense key. The other bytes are zero.
    const unsigned char sense[18] = {byte0, 0, key};
    // 0x28 is the READ(10) opcode; it stays the same in all SCSI rows, so the class differs
    // through status and sense alone.
    const unsigned char cdb[10] = {0x28};
    return std::make_shared<ErrorScsi>(host, target, sense, sizeof sense, cdb, sizeof cdb);
}

TEST(DiskErrorClassifier, ClassesByPayload)
{
    using Error = std::shared_ptr<Tovra::Core::GenericError>;
    // Neighbouring rows differ in one value to pin down what decides. The controller value 0x80 is
    // a medium error when the first argument is 0 but not when it is 2 or 4. Sense key 3 counts
    // with byte 0 at 0xF0 or 0xF1, but not at 0x70, where the top bit is clear, nor at 0xF2.
    struct Case {
        Error error;
        DiskErrorClass expected;
    } cases[] = {
        {std::make_shared<ErrorIdeController>(0, 0x04, 0, 0, 0, 0, 0), otherError},
        {std::make_shared<ErrorIdeController>(0, 0x44, 0, 0, 0, 0, 0), mediumError},
        {std::make_shared<ErrorIdeController>(0, 0x80, 0, 0, 0, 0, 0), mediumError},
        {std::make_shared<ErrorIdeController>(0, 0x28, 0, 0, 0, 0, 0), otherError},
        {std::make_shared<ErrorIdeController>(4, 0x80, 0, 0, 0, 0, 0), otherError},
        {std::make_shared<ErrorIdeController>(4, 0x02, 0, 0, 0, 0, 0), otherError},
        {std::make_shared<ErrorIdeController>(4, 0x40, 0, 0, 0, 0, 0), mediumError},
        {std::make_shared<ErrorIdeController>(2, 0x80, 0, 0, 0, 0, 0), otherError},
        {std::make_shared<ErrorIdeController>(2, 0x01, 0, 0, 0, 0, 0), mediumError},
        {std::make_shared<ErrorIdeController>(-1, 0x02, 0, 0, 0, 0, 0), mediumError},
        {std::make_shared<ErrorInt13>(0x40), mediumError},
        {std::make_shared<ErrorInt13>(0x80), otherError},
        {std::make_shared<ErrorInt13>(0x11), noError},
        {std::make_shared<ErrorInt13>(0x00), noError},
        {std::make_shared<ErrorInt13>(0x42), otherError},
        {std::make_shared<ErrorInt13>(0xCC), mediumError},
        {scsi(0, 0x02, 0xF0, 3), mediumError},
        {scsi(0, 0x22, 0xF1, 3), mediumError},
        {scsi(0, 0x02, 0x70, 3), otherError},
        {scsi(0, 0x02, 0xF0, 4), otherError},
        {scsi(0x11, 0x02, 0xF0, 3), otherError},
        {scsi(0, 0x08, 0xF0, 3), otherError},
        {scsi(0, 0x02, 0xF2, 3), otherError},
        {std::make_shared<ErrorWin32>(ERROR_ACCESS_DENIED), accessError},
        {std::make_shared<ErrorWin32>(ERROR_SHARING_VIOLATION), accessError},
        {std::make_shared<ErrorWin32>(ERROR_SECTOR_NOT_FOUND), sectorNotFound},
        {std::make_shared<ErrorWin32>(ERROR_CRC), otherError},
        {std::make_shared<ErrorWin32>(ERROR_DISK_FULL), otherError},
        {std::make_shared<ErrorAspi>(0x04), otherError},
        {std::make_shared<ErrorIdeApplication>(12), otherError},
        {std::make_shared<ErrorString>("x"), otherError},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new classifier per row keeps the class stored by the previous row from satisfying the
        // getErrorClass check.
        DiskErrorClassifier classifier;
        EXPECT_EQ(classifier.classify(cases[i].error), cases[i].expected) << "case " << i;
        EXPECT_EQ(classifier.getErrorClass(), cases[i].expected);
    }
}

// The codes the platform gives for errno values reach the classifier as such.
TEST(DiskErrorClassifier, PlatformErrorsOfInjectedFaults)
{
    struct Case {
        int err;
        DiskErrorClass expected;
    } cases[] = {
        {EIO, otherError}, {EACCES, accessError}, {EPERM, accessError}, {EBUSY, accessError},
        {ENOSPC, otherError}, {ENODEV, otherError}, {ENXIO, otherError},
    };
    for (const Case& c : cases) {
        DiskErrorClassifier classifier;
        // EACCES, EPERM and EBUSY must all map to codes the classifier treats as access errors,
        // while EIO must not come out as a medium error.
        EXPECT_EQ(classifier.classify(std::make_shared<ErrorWin32>(Tovra::Platform::errorFromErrno(c.err))),
                  c.expected)
            << c.err;
    }
}

} // namespace
