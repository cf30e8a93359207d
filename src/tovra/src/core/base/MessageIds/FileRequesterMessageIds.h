// Ids of the file requester's texts.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t FILEREQ_TXT_LOCAL_DRIVE = 0x1BF500;
inline constexpr std::uint32_t FILEREQ_TXT_CD_ROM_DRIVE = 0x1BF501;
inline constexpr std::uint32_t FILEREQ_TXT_NETWORK_DRIVE = 0x1BF502;
inline constexpr std::uint32_t FILEREQ_TXT_TAPE_DRIVE = 0x1BF503;
inline constexpr std::uint32_t FILEREQ_TXT_NTFS_DRIVE = 0x1BF504;
inline constexpr std::uint32_t FILEREQ_TXT_DVD_DRIVE = 0x1BF505;
inline constexpr std::uint32_t FILEREQ_TXT_FAT_DRIVE = 0x1BF506;
inline constexpr std::uint32_t FILEREQ_TXT_SCAN_FOR_IMAGES = 0x1BF507;
inline constexpr std::uint32_t TXT_STAR_DOT_TOV = 0x1BF508;
inline constexpr std::uint32_t TXT_STAR_DOT_TVS = 0x1BF509;
inline constexpr std::uint32_t TXT_STAR_DOT_VMDK = 0x1BF50A;
inline constexpr std::uint32_t TXT_STAR_DOT_VHD = 0x1BF50B;
inline constexpr std::uint32_t TXT_STAR_DOT_RVM = 0x1BF50C;
inline constexpr std::uint32_t TXT_STAR_DOT_IRVM = 0x1BF50D;
inline constexpr std::uint32_t TXT_STAR_DOT_ZMI = 0x1BF50E;
inline constexpr std::uint32_t TXT_STAR_DOT_STAR = 0x1BF50F;
inline constexpr std::uint32_t FILEREQ_TXT_LOOK_IN = 0x1BF510;
inline constexpr std::uint32_t FILEREQ_TXT_FILENAME = 0x1BF511;
inline constexpr std::uint32_t FILEREQ_TXT_FILES_OF_TYPE = 0x1BF512;
inline constexpr std::uint32_t FILEREQ_TXT_IMAGE_FILE_DESC = 0x1BF513;
inline constexpr std::uint32_t FILEREQ_DIRVIEW_HKEY = 0x1BF514;
inline constexpr std::uint32_t FILEREQ_DIRVIEW_TITLE = 0x1BF515;
inline constexpr std::uint32_t FILEREQ_TXT_NAME = 0x1BF516;
inline constexpr std::uint32_t FILEREQ_TXT_SIZE = 0x1BF517;
inline constexpr std::uint32_t FILEREQ_TXT_DATE = 0x1BF518;
inline constexpr std::uint32_t FILEREQ_TXT_LISTVIEW = 0x1BF519;
inline constexpr std::uint32_t FILEREQ_FILENAME_HKEY = 0x1BF51A;
inline constexpr std::uint32_t FILEREQ_FILES_OF_TYPE_HKEY = 0x1BF51B;
inline constexpr std::uint32_t FILEREQ_IMAGE_FILE_DESC_HKEY = 0x1BF51C;
inline constexpr std::uint32_t BUTTON_SAVE = 0x1BF51D;
inline constexpr std::uint32_t BUTTON_SAVE_HKEY = 0x1BF51E;
inline constexpr std::uint32_t BUTTON_OPEN = 0x1BF51F;
inline constexpr std::uint32_t BUTTON_OPEN_HKEY = 0x1BF520;
inline constexpr std::uint32_t FILEREQ_ONE_DIRECTORY_UP_HKEY = 0x1BF521;
inline constexpr std::uint32_t ERROR_NO_IMAGE_LOCATIONS_AVAILABLE = 0x1BF522;
inline constexpr std::uint32_t ERROR_IMAGE_DESCRIPTION_TOO_LONG = 0x1BF523;
inline constexpr std::uint32_t REQ_FILEREQ_ERROR_TITLE = 0x1BF524;
inline constexpr std::uint32_t MSG_LISTING_FILES_OF_TYPE = 0x1BF525;
inline constexpr std::uint32_t MSG_SCANNING_FOR_IMAGES = 0x1BF526;
inline constexpr std::uint32_t FILEREQ_TXT_TOVRA_TAPE_IMAGE = 0x1BF527;
inline constexpr std::uint32_t FILEREQ_TXT_TOVRA_CD_IMAGE = 0x1BF528;
inline constexpr std::uint32_t MSG_CURRENT_PATH_IS = 0x1BF529;
inline constexpr std::uint32_t REQ_BAD_DIR_TXT_CANNOT_CREATE_DIR_ON_RDONLYMEDIA = 0x1BF52A;
inline constexpr std::uint32_t REQ_BAD_DIR_TITLE = 0x1BF52B;
inline constexpr std::uint32_t REQ_BAD_DIR_TXT_BAD_CHAR = 0x1BF52C;
inline constexpr std::uint32_t REQ_BAD_DIR_TXT_BAD_NAME = 0x1BF52D;
inline constexpr std::uint32_t REQ_FILEREQ_ERROR_TXT_BAD_IMAGE = 0x1BF52E;
inline constexpr std::uint32_t REQ_FILEREQ_ERROR_TXT_BAD_DRIVE_OR_DIR = 0x1BF52F;
inline constexpr std::uint32_t REQ_BAD_IMAGE_TXT_NOT_TOVRA_FILE = 0x1BF530;
inline constexpr std::uint32_t REQ_BAD_IMAGE_TITLE = 0x1BF531;
inline constexpr std::uint32_t MSG_FILE_DOESNOT_EXIST_OR_NOT_DUMP_FILE = 0x1BF532;
inline constexpr std::uint32_t MSG_PATH_AND_DEVICE = 0x1BF533;
inline constexpr std::uint32_t QUESTION_FILENAME = 0x1BF534;
inline constexpr std::uint32_t MSG_INVALID_FILENAME_FORMATED = 0x1BF535;
inline constexpr std::uint32_t FILEREQ_LOAD_REMOTE_FILE_TITLE = 0x1BF536;
inline constexpr std::uint32_t FILEREQ_LOAD_IMAGE_FROM_TITLE = 0x1BF537;
inline constexpr std::uint32_t FILEREQ_CHECK_IMAGE_NAME_TITLE = 0x1BF538;
inline constexpr std::uint32_t FILEREQ_REMOTE_IMAGE_NAME_TITLE = 0x1BF539;
inline constexpr std::uint32_t FILEREQ_COPY_IMAGE_TO_TITLE = 0x1BF53A;
inline constexpr std::uint32_t FILEREQ_CHECK_REMOTE_IMAGE_NAME_TITLE = 0x1BF53B;
inline constexpr std::uint32_t FILEREQ_DISK_IMAGE_NAME_TITLE = 0x1BF53C;

} // namespace Tovra
