#include "Filesystem/AltFilesystem/imglib/common/AErrorRegistry.h"

#include "Filesystem/AltFilesystem/imglib/common/ABitArray.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/LibraryIdentity.h"

#include <initializer_list>

namespace {

struct MessageRow {
    std::uint32_t id;
    const char* text;
    std::initializer_list<std::uint32_t> causes;
};

// Each id with its message and its cause numbers in row order.
const MessageRow kMessages[] = {
    {0, "No error.", {}},
    {1, "Internal error: assert failed.", {7}},
    {2, "The operation was cancelled.", {}},
    {3, "A command line argument (or combination of arguments) was invalid.", {0, 1}},
    {4, "The data could not be deserialized.", {8}},
    {5, "Memory allocation failed.", {31}},
    {6, "The operating system reported a fatal exception.", {7}},
    {7, "An unknown exception occurred.", {7}},
    {8, "The operation is not supported on this OS.", {37}},
    {9, "The address is not aligned.", {7}},
    {10, "A provided buffer was too small.", {7}},
    {11, "Invalid GUID.  A GUID must be in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", {}},
    {12, "An API has been incorrectly used.", {7}},
    {13, "A required DLL is missing.", {}},
    {20, "GRUB failed to install properly.  This computer will probably not boot.", {22}},
    {21, "LILO failed to install properly.  This computer will probably not boot.", {25, 4}},
    {22, "The EFI variable could not be read.", {}},
    {23, "The EFI variable could not be written.", {}},
    {24, "The EFI system partition was not found.", {11}},
    {30, "The disk read or write operation referenced an invalid location.", {}},
    {31, "The request for information about the disk failed.", {3}},
    {32, "The disk I/O (int13) call failed.", {3, 8}},
    {33, "The disk was not found.", {3}},
    {34, "The disk is not writable.", {3}},
    {35, "The disk read operation failed.", {3}},
    {36, "The disk write operation failed.", {3}},
    {37, "The disk has an invalid or unsupported RAID configuration.", {}},
    {38, "The disk configuration conflicts with another disk configuration.", {}},
    {39, "The wrong number of disks was specified for this operation.", {}},
    {40, "The file could not be created.", {10, 32}},
    {41, "The file could not be opened.", {17, 32}},
    {42, "The file read operation failed.", {}},
    {43, "The file resize operation failed.", {}},
    {44, "The file seek operation failed.", {}},
    {45, "Part of the split file is invalid.", {8}},
    {46, "The file write operation failed.", {}},
    {47, "There was not enough disk space to store the file.", {15}},
    {48, "The URL is invalid.", {}},
    {49, "The executable format is not recognizable.", {}},
    {50, "The file could not be renamed.", {}},
    {60, "The specified vosk drive was not found.", {19}},
    {61, "The vosk file is invalid.", {8}},
    {62, "The vosk file must be located on a native drive.", {20}},
    {63, "Restricted file specified, operation aborted.", {18}},
    {64, "The registry was not found.", {6, 29}},
    {65, "The TEMP environment variable is not defined.", {35}},
    {80, "No bootable partition was found on this drive.", {}},
    {81, "An attempt was made to copy a file that doesn't exist off a vosk drive.", {}},
    {82, "The DOS source file could not be opened.", {}},
    {83, "The DOS destination file could not be opened.", {}},
    {84, "The vosk source file could not be read.", {}},
    {85, "The DOS destination file could not be written.", {}},
    {86, "The vosk destination file could not be written.", {}},
    {90, "The directory could not be opened.", {16}},
    {91, "The file attribute is missing or the offset is out of range.", {7}},
    {92, "The file path is invalid.", {17}},
    {93, "The operation failed because the file is compressed.", {}},
    {94, "The file could not be created.", {}},
    {95, "The file could not be deleted.", {13}},
    {96, "The file name is not unique (it already exists) in this directory.", {}},
    {97, "The file could not be opened.", {17}},
    {98, "The file could not be read.", {8}},
    {99, "The file (directory entry) was not found.", {2, 7, 23}},
    {100, "The file could not be resized.", {}},
    {101, "The file seek operation failed.", {8}},
    {102, "The file is too large for this type of file system.", {}},
    {103, "The volume is full.", {14}},
    {104, "The volume is invalid.", {}},
    {105, "The volume could not be locked.", {12}},
    {106, "The volume could not be mounted.", {2}},
    {107, "The volume is not writable.", {}},
    {108, "This raw volume cannot be restored to this disk.", {9}},
    {109, "The partition is too big for this file system.", {}},
    {110, "The partition is too small for this file system.", {}},
    {111, "The filesystem read or write operation referenced an invalid location.", {2}},
    {120, "The image is invalid.", {8, 21}},
    {121, "The image password is invalid.", {5}},
    {122, "The image cannot be read with this version of the software.", {39}},
    {123, "The file already exists in the image.", {}},
    {124, "The file within the image could not be opened.", {}},
    {125, "The image is not usable by Fendrick. ", {30}},
    {126, "The image is not open for creation.", {7}},
    {127, "The image is not open for reading.", {7}},
    {128, "The image is not open for updating.", {7}},
    {129, "The image is not open for writing.", {7}},
    {130, "The volume within the image cannot be updated.", {7}},
    {131, "The image index is invalid.", {23}},
    {140, "The specified IP address is invalid.", {}},
    {141, "This computer was too slow to keep up with the multicast session.", {34}},
    {142, "There was a network error.", {26}},
    {143, "Timed out while waiting for data from the network.", {27}},
    {150, "The embedded partition cannot be installed on this file system.", {38}},
    {151, "The embedded partition does not contain a valid file system.", {}},
    {152, "There is not enough space to add or resize the partition.", {}},
    {153, "The partition is not relocatable.", {33}},
    {154, "The partition structure is invalid or unrecognizable.", {28, 36}},
    {155, "Too many extended partitions (limit is 1).", {}},
    {156, "Too many primary partitions (limit is 4).", {}},
    {157, "Too many Kestrow partitions (limit is 1).", {}},
    {158, "Too many Recovery partitions (limit is 1).", {}},
    {159, "Too many OEM partitions (limit is 1).", {}},
    {160, "The Halvord Partition Manager is already installed.", {}},
    {161, "The Halvord Partition Manager is corrupted.", {8}},
    {162, "The Halvord Partition Manager is too new.", {39}},
    {163, "The Halvord Partition Manager is not installed.", {}},
    {164, "The Halvord Partition Manager attempted to use sectors that were already in use.", {}},
    {165, "The Halvord Partition does not exist.", {}},
    {166, "The parent partition of the embedded partition was not found.", {}},
    {167, "Two or more partitions require conflicting versions of the Halvord Partition Manager.", {}},
    {180, "Can't open the file specified by -frm=...", {0}},
    {181, "Can't open the file specified by -mig=...", {17}},
    {182, "Can't read file specified by -frm=...", {}},
    {183, "The image filename has not been set.", {24}},
    {184, "An invalid line was found in the file specified by -frm=...", {}},
    {185, "The specified image file does not exist.", {17, 10}},
    {186, "The file specified by -mig=... doesn't seem to contain a [UserInfo] section with a Description key in it.", {}},
    {187, "The mode has not been set.", {24}},
    {188, "No clients have connected.", {}},
    {189, "An invalid destination path was found while doing post config processing.", {}},
    {190, "Fendrix must be run by Administrator (Windows) or root (Linux).", {}},
    {191, "Error opening the Kx configuration file.", {17, 8}},
    {200, "A setting in the Qvstate.ini file is invalid.", {}},
    {210, "The compression operation failed.", {7}},
    {211, "The decompression operation failed.", {8}},
    {212, "The decryption operation failed.", {8}},
    {213, "The encryption operation failed.", {7}},
    {214, "The encryption engine could not be initialized.", {7}},
    {220, "The drive was not mapped.", {}},
};

// Each cause with its resolution numbers in row order.
const MessageRow kCauses[] = {
    {0, "The format of a command line parameter was invalid.", {2, 3}},
    {1, "The combination of command line parameters was invalid.", {}},
    {2, "There is a problem with the filesystem.", {1, 0}},
    {3, "A problem occurred while accessing the hard drive on your computer.", {30, 24}},
    {4, "The version of LILO you are using may be unsupported.", {12}},
    {5, "The image file is password protected and no password or an incorrect password was specified.", {}},
    {6, "The specified path to the registry was incorrect.", {}},
    {7, "There was an internal program error.", {0}},
    {8, "Data has been corrupted (e.g. in an image or on the network).", {30, 29, 20}},
    {9, "The disk geometry does not match the original disk geometry.", {37}},
    {10, "A network drive was not mapped properly.", {15}},
    {11, "The EFI system partition is not present or the boot loader is not present.", {10}},
    {12, "The volume is in use by the operating system or an application.", {7, 6, 28}},
    {13, "The directory being deleted is not empty.", {22}},
    {14, "The volume where data is being written is full.", {35}},
    {15, "The drive where the image file is being stored is almost full.", {17}},
    {16, "This operation requires a directory, not a file.", {32}},
    {17, "A file that was expected to exist does not exist.", {4, 21}},
    {18, "The file specified is restricted by the filesystem.", {33}},
    {19, "The vosk drive specifier points to a non-existant drive.", {25}},
    {20, "The filepath does not refer to a native drive.", {33}},
    {21, "A gigabit ethernet card is being used.", {9}},
    {22, "The hardware syntax in the fstab or menu.lst files was misunderstood.", {11}},
    {23, "The image index is incomplete, out of date, or not associated with this image.", {19, 23}},
    {24, "In text mode, all necessary options were not specified on the command line", {}},
    {25, "The hardware syntax in the fstab or lilo.conf files was misunderstood.", {12}},
    {26, "The network is not setup properly.", {27}},
    {27, "The client stopped receiving or never received any data from the master.", {30}},
    {28, "The disk is not partitioned.", {}},
    {29, "This PC may not have a registry.", {}},
    {30, "The image was created by another application (e.g. Vosk).", {}},
    {31, "Out of memory.", {16, 13}},
    {32, "You do not have permission for this operation on the file or directory.", {8}},
    {33, "Something being kept on the drive is in the way of a RAW partition that is being restored.", {5, 18}},
    {34, "This PC is too slow.", {14}},
    {35, "A path containing TEMP was specified but the TEMP environment variable was not set.", {26, 33}},
    {36, "The disk is partitioned in an unsupported way.", {}},
    {37, "The program cannot be run under Windows98, Windows95, or Windows Millenium.", {}},
    {38, "The volume occupies the wrong sectors of the disk for this operation.", {34}},
    {39, "The wrong version of this program is being used.", {36, 31}},
};

const char* const kResolutions[] = {
    "Try the operation again.  If you are unable to resolve this problem, please report it to Quellmark Inc.",
    "Run chkdsk (NT, 2000, XP), scandisk (95, 98), or fsck (Linux) and try the operation again.",
    "Check the syntax of the command-line parameter(s).",
    "Check the command-line parameters for conflicting or incomplete combinations.",
    "Make sure the file exists and is accessible.",
    "Don't keep existing partitions.  This also applies to kestrow partitions, which are kept by default.",
    "Exclude the volume from the task.",
    "Close all other applications and try again.",
    "Fix the permissions on the file or directory.",
    "Disable 'TCP Checksum Offloading' on the servers with the gigabit NICs where the image is stored.",
    "Reinstall the OS, and recreate your image.",
    "Install grub manually.",
    "Install lilo manually.",
    "Delete some files on the computer you're imaging.",
    "If possible, choose this computer to be the master instead of a client.",
    "Make sure the network drive is mapped and that you have sufficient rights.",
    "Install more memory.",
    "Remove some files to make more free space on the drive where the image is being stored.",
    "Move the partition that is being kept.  This could mean changing its physical location on the disk or changing its slot number.",
    "Rebuild the image index with the 'makeimx' utility.",
    "If a file is being read, recreate the file.",
    "If the missing file is part of this program, reinstall the program.",
    "Remove the files in the directory before deleting it.",
    "Erase the image index (the file with a .imx extension).",
    "Replace the hard drive in the computer that is malfunctioning.",
    "Run 'Vosk drives' to see the available Vosk drive mappings.",
    "Set the TEMP environment variable with the SET command.",
    "Make sure the network is setup correctly.",
    "Exit Windows before running the task.",
    "Simplify the network by removing routers, etc. that might corrupt data.",
    "Repeat the operation to see if the problem occurs in the same manner again.",
    "Upgrade to the latest version of this program.",
    "Use a directory instead of a file for this operation.",
    "Use a different file name.",
    "Try this operation on a different volume.",
    "Increase the size of the partition being written to.",
    "Use the same version of the program that created the image.",
    "Use a disk that matches the original disk geometry.",
};

} // namespace

AErrorRegistry::AErrorRegistry()
{
    for (const MessageRow& row : kMessages) {
        mMessages[row.id] = row.text;
        for (const std::uint32_t cause : row.causes) {
            if (mIdCauses.size() <= row.id) {
                mIdCauses.resize(row.id + 1);
            }
            mIdCauses[row.id].push_back(cause);
        }
    }
    for (const MessageRow& row : kCauses) {
        mCauses.push_back(row.text);
        for (const std::uint32_t resolution : row.causes) {
            if (mCauseResolutions.size() <= row.id) {
                mCauseResolutions.resize(row.id + 1);
            }
            mCauseResolutions[row.id].push_back(resolution);
        }
    }
    mResolutions.assign(std::begin(kResolutions), std::end(kResolutions));
}

const char* AErrorRegistry::message(std::uint32_t id) const
{
    const auto it = mMessages.find(id);
    return it != mMessages.end() ? it->second : "Unknown error";
}

const char* AErrorRegistry::messageFor(const AError& error) const
{
    return message(error.status());
}

const std::string& AErrorRegistry::causesText(const AError& error, const std::string& prefix)
{
    mCausesText.clear();
    const std::uint32_t id = error.status();
    if (id < mIdCauses.size()) {
        for (const std::uint32_t cause : mIdCauses[id]) {
            mCausesText += prefix;
            mCausesText += mCauses.at(cause);
            mCausesText += "\n";
        }
    }
    return mCausesText;
}

const std::string& AErrorRegistry::resolutionsText(const AError& error, const std::string& prefix)
{
    mResolutionsText.clear();
    const std::uint32_t id = error.status();
    if (id >= mIdCauses.size()) {
        return mResolutionsText;
    }
    ABitArray written(static_cast<std::int32_t>(mResolutions.size()));
    for (const std::uint32_t cause : mIdCauses[id]) {
        if (cause >= mCauseResolutions.size()) {
            continue;
        }
        for (const std::uint32_t resolution : mCauseResolutions[cause]) {
            if (!written.test(static_cast<std::int32_t>(resolution))) {
                mResolutionsText += prefix;
                mResolutionsText += mResolutions.at(resolution);
                mResolutionsText += "\n";
                written.set(static_cast<std::int32_t>(resolution));
            }
        }
    }
    return mResolutionsText;
}

const std::string& AErrorRegistry::reportText(const AError& error)
{
    AErrorInfo& info = error.info();
    if (!info.has(kKeyLibraryRevision)) {
        info.setText(kKeyLibraryRevision, LibraryRevisionText());
    }
    mReportText.clear();
    info.appendText(mReportText);
    return mReportText;
}
