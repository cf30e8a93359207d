/*
 * Pairs each id of the ext and swap messages with its name and English text, and hands the pairs
 * to a StringTable as one array. A macro builds each entry from the id's constant, so name and
 * number cannot drift apart. The texts are printf-style formats, so the code that shows a message
 * must pass arguments of the types and order its text asks for.
 */
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

// Gives an entry its three values from two arguments: #id turns the constant's name into a string,
// id gives its number, and text follows. REQ_LINUX_PROBLEM_TITLE thus becomes
// {"REQ_LINUX_PROBLEM_TITLE", 0x1B7932, "Linux Problem Detected"}. Adjacent string literals
// without a comma between them count as one text argument, which lets long messages span lines.
#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

// The entries stand in the order of the ids, one for each. Changing a placeholder changes what
// callers must pass: %lld takes a 64-bit integer where %d takes an int, and the two partition
// notices at the end take a number first and then a text, the order displayNumberedMessage has.
const StringTableEntry kExtMessages[] = {
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_ACCESS_SWAP_PARTITION, "Unable to access Linux swap partition"),
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_ACCESS_ROOT_DIRECTORY, "Unable to access Linux root directory or journal file"),
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION, "Unable to access Linux partition %d"),
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_TRAVERSE_DIRECTORY_STRUCTURE, "Unable to traverse Linux directory structure"),
    TOVRA_MESSAGE(ERROR_LINUX_DIRECTORY_TOO_LARGE_TO_PROCESS, "Directory too large to process: %d, max %d\n"),
    TOVRA_MESSAGE(ERROR_LINUX_FILE_TOO_LARGE_TO_PROCESS, "File too large to process: %lld, max %lld\n"),
    TOVRA_MESSAGE(ERROR_LINUX_READ_UNEXPECTED_HEADER_TYPE_LENGTH, "Read unexpected header, type %d, length %d\n"),
    TOVRA_MESSAGE(ERROR_LINUX_UNEXPECTED_PACKET_TYPE_FOUND, "Unexpected packet type: found %d, expecting file data\n"),
    TOVRA_MESSAGE(ERROR_LINUX_FILE_CANNOT_BE_CREATED, "Linux file %s (%d) cannot be created: code %d"),
    TOVRA_MESSAGE(ERROR_LINUX_DIRECTORY_CANNOT_BE_CREATED, "Linux directory %s cannot be created"),
    TOVRA_MESSAGE(ERROR_LINUX_NO_INODE_GIVEN, "File has no inode number"),
    TOVRA_MESSAGE(ERROR_LINUX_DIR_TOO_LARGE, "Directory exceeds 268 kb in size"),
    TOVRA_MESSAGE(ERROR_LINUX_TOO_MANY_SYMBOLIC_LINKS, "Too many symbolic links: inode %d"),
    TOVRA_MESSAGE(ERROR_LINUX_EXT2_PARTITION_TOO_SMALL, "Linux %s partition too small"),
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_FIND_FREE_BLOCKS_IN_EXT2, "Unable to find %d free blocks in %s filesystem"),
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_SINGLE_FREE_BLOCK_IN_EXT2,
                  "Unable to find a single free block in %s filesystem"),
    TOVRA_MESSAGE(ERROR_LINUX_UNABLE_TO_FIND_FREE_INODE_IN_EXT2, "Unable to find a free inode in %s filesystem"),
    TOVRA_MESSAGE(ERROR_LINUX_EXT3_PARTITION, "Image file contains incomplete Ext3 partition structures."),
    TOVRA_MESSAGE(ERROR_BAD_LINUX_PARTITION,
                  "Attempted to access an inconsistent Linux partition.\nOperation aborted at user request.\n"),
    TOVRA_MESSAGE(MSG_LINUX_CREATING_EXT2_FILESYSTEM, "Creating %s filesystem"),
    TOVRA_MESSAGE(MSG_LINUX_SYNCING_EXT2_FILESYSTEM, "Syncing %s filesystem"),
    TOVRA_MESSAGE(MSG_CREATING_RESIZE_INODE, "Creating resize inode"),
    TOVRA_MESSAGE(QUESTION_LINUX_CONTINUE_WITH_FLAWED_VOLUME,
                  "Tovra has detected problems with a Linux volume.\nThe volume was most probably not unmounted "
                  "cleanly.\nWe recommend that you quit Tovra and correct the problem by running fsck on this "
                  "volume.\nAlternately, you may also continue normally"),
    TOVRA_MESSAGE(REQ_LINUX_PROBLEM_TITLE, "Linux Problem Detected"),
    TOVRA_MESSAGE(REQ_OLD_EXT3_IMAGE, "This image contains ext3 partitions without journals. The system will not "
                                      "boot once they are restored. Continue anyway?"),
    TOVRA_MESSAGE(BUTTONS_QUIT_CONT, "&Quit||&Continue"),
    TOVRA_MESSAGE(MSG_LINUX_FEATURES_CLEARED,
                  "The filesystem of partition %d was written without its checksums: run \"e2fsck -f\" on it, then "
                  "\"tune2fs -O %s\", to turn them on again"),
    TOVRA_MESSAGE(MSG_LINUX_UNTAKEN_SECTOR_COPY,
                  "The ext filesystem of partition %d has features the file copy does not take (%s): it is copied "
                  "sector by sector"),
};

#undef TOVRA_MESSAGE

} // namespace

// std::size takes the count from the array's type, so a new entry is counted without a change
// here. The array is defined above in the same file and has static storage, so it is ready before
// this constructor runs and lasts as long as the table.
const Utilities::StringTable kExtMessageTable(kExtMessages, std::size(kExtMessages));

} // namespace Tovra
