// The Win32 error code of an NT status, by the mapping Windows documents for
// its status codes (the one RtlNtStatusToDosError applies).
#include "Win32/Nt/NtDll.h"

namespace Tovra::Win32 {

namespace {

struct StatusPair {
    std::uint32_t status;
    std::uint32_t error;
};

// Searched from the first pair; the first match wins. Two statuses stand
// twice, as in the table Windows applies: the later pairs are never reached.
const StatusPair kStatusToError[] = {
    {0x00000103u, 997},    // pending
    {0x00000105u, 234},    // more entries
    {0x00000106u, 1300},   // not all assigned
    {0x00000107u, 1301},   // some not mapped
    {0x0000010Cu, 1022},   // notify enum dir
    {0x40000000u, 183},    // object name exists
    {0x80000002u, 998},    // datatype misalignment
    {0x80000005u, 234},    // buffer overflow
    {0x80000006u, 18},     // no more files
    {0x8000000Bu, 1391},   // no inheritance
    {0x8000000Du, 299},    // partial copy
    {0x8000000Eu, 28},     // device paper empty
    {0x8000000Fu, 21},     // device powered off
    {0x80000010u, 21},     // device off line
    {0x80000011u, 170},    // device busy
    {0x80000012u, 259},    // no more EAs
    {0x80000013u, 254},    // invalid EA name
    {0x80000014u, 255},    // EA list inconsistent
    {0x80000015u, 255},    // invalid EA flag
    {0x80000016u, 1110},   // verify required
    {0x8000001Au, 259},    // no more entries
    {0x8000001Bu, 1101},   // filemark detected
    {0x8000001Cu, 1110},   // media changed
    {0x8000001Du, 1111},   // bus reset
    {0x8000001Eu, 1100},   // end of media
    {0x8000001Fu, 1102},   // beginning of media
    {0x80000021u, 1103},   // setmark detected
    {0x80000022u, 1104},   // no data detected
    {0x8000002Du, 681},    // stopped on symlink
    {0x80000288u, 1165},   // device requires cleaning
    {0x80000289u, 1166},   // device door open
    {0xC0000001u, 31},     // unsuccessful
    {0xC0000002u, 1},      // not implemented
    {0xC0000003u, 87},     // invalid info class
    {0xC0000004u, 24},     // info length mismatch
    {0xC0000005u, 998},    // access violation
    {0xC0000006u, 999},    // in-page error
    {0xC0000007u, 1454},   // pagefile quota
    {0xC0000008u, 6},      // invalid handle
    {0xC0000009u, 1001},   // bad initial stack
    {0xC000000Au, 193},    // bad initial PC
    {0xC000000Bu, 87},     // invalid client id
    {0xC000000Du, 87},     // invalid parameter
    {0xC000000Eu, 2},      // no such device
    {0xC000000Fu, 2},      // no such file
    {0xC0000010u, 1},      // invalid device request
    {0xC0000011u, 38},     // end of file
    {0xC0000012u, 34},     // wrong volume
    {0xC0000013u, 21},     // no media in device
    {0xC0000014u, 1785},   // unrecognized media
    {0xC0000015u, 27},     // nonexistent sector
    {0xC0000016u, 234},    // more processing required
    {0xC0000017u, 8},      // no memory
    {0xC0000018u, 487},    // conflicting addresses
    {0xC0000019u, 487},    // not mapped view
    {0xC000001Au, 87},     // unable to free VM
    {0xC000001Bu, 87},     // unable to delete section
    {0xC000001Cu, 1},      // invalid system service
    {0xC000001Eu, 5},      // invalid lock sequence
    {0xC000001Fu, 5},      // invalid view size
    {0xC0000020u, 193},    // invalid file for section
    {0xC0000021u, 5},      // already committed
    {0xC0000022u, 5},      // access denied
    {0xC0000023u, 122},    // buffer too small
    {0xC0000024u, 6},      // object type mismatch
    {0xC000002Au, 158},    // not locked
    {0xC000002Cu, 487},    // unable to decommit VM
    {0xC000002Du, 487},    // not committed
    {0xC000002Eu, 87},     // invalid port attributes
    {0xC000002Fu, 87},     // port message too long
    {0xC0000030u, 87},     // invalid parameter mix
    {0xC0000031u, 87},     // invalid quota lower
    {0xC0000032u, 1393},   // disk corrupt
    {0xC0000033u, 123},    // object name invalid
    {0xC0000034u, 2},      // object name not found
    {0xC0000035u, 183},    // object name collision
    {0xC0000037u, 6},      // port disconnected
    {0xC0000039u, 161},    // object path invalid
    {0xC000003Au, 3},      // object path not found
    {0xC000003Bu, 161},    // object path syntax bad
    {0xC000003Cu, 1117},   // data overrun
    {0xC000003Du, 1117},   // data late
    {0xC000003Eu, 23},     // data error
    {0xC000003Fu, 23},     // CRC error
    {0xC0000040u, 8},      // section too big
    {0xC0000041u, 5},      // port connection refused
    {0xC0000042u, 6},      // invalid port handle
    {0xC0000043u, 32},     // sharing violation
    {0xC0000044u, 1816},   // quota exceeded
    {0xC0000045u, 87},     // invalid page protection
    {0xC0000046u, 288},    // mutant not owned
    {0xC0000047u, 298},    // semaphore limit exceeded
    {0xC0000048u, 87},     // port already set
    {0xC0000049u, 87},     // section not image
    {0xC000004Au, 156},    // suspend count exceeded
    {0xC000004Bu, 5},      // thread is terminating
    {0xC000004Cu, 87},     // bad working set limit
    {0xC000004Du, 87},     // incompatible file map
    {0xC000004Eu, 87},     // section protection
    {0xC000004Fu, 282},    // EAs not supported
    {0xC0000050u, 255},    // EA too large
    {0xC0000051u, 1392},   // nonexistent EA entry
    {0xC0000052u, 1392},   // no EAs on file
    {0xC0000053u, 1392},   // EA corrupt
    {0xC0000054u, 33},     // file lock conflict
    {0xC0000055u, 33},     // lock not granted
    {0xC0000056u, 5},      // delete pending
    {0xC0000057u, 50},     // control file not supported
    {0xC0000058u, 1305},   // unknown revision
    {0xC0000059u, 1306},   // revision mismatch
    {0xC000005Au, 1307},   // invalid owner
    {0xC000005Bu, 1308},   // invalid primary group
    {0xC000005Cu, 1309},   // no impersonation token
    {0xC000005Du, 1310},   // cannot disable mandatory
    {0xC000005Eu, 1311},   // no logon servers
    {0xC000005Fu, 1312},   // no such logon session
    {0xC0000060u, 1313},   // no such privilege
    {0xC0000061u, 1314},   // privilege not held
    {0xC0000062u, 1315},   // invalid account name
    {0xC0000063u, 1316},   // user exists
    {0xC0000064u, 1317},   // no such user
    {0xC0000065u, 1318},   // group exists
    {0xC0000066u, 1319},   // no such group
    {0xC0000067u, 1320},   // member in group
    {0xC0000068u, 1321},   // member not in group
    {0xC0000069u, 1322},   // last admin
    {0xC000006Au, 86},     // wrong password
    {0xC000006Bu, 1324},   // ill-formed password
    {0xC000006Cu, 1325},   // password restriction
    {0xC000006Du, 1326},   // logon failure
    {0xC000006Eu, 1327},   // account restriction
    {0xC000006Fu, 1328},   // invalid logon hours
    {0xC0000070u, 1329},   // invalid workstation
    {0xC0000071u, 1330},   // password expired
    {0xC0000072u, 1331},   // account disabled
    {0xC0000073u, 1332},   // none mapped
    {0xC0000074u, 1333},   // too many LUIDs requested
    {0xC0000075u, 1334},   // LUIDs exhausted
    {0xC0000076u, 1335},   // invalid sub-authority
    {0xC0000077u, 1336},   // invalid ACL
    {0xC0000078u, 1337},   // invalid SID
    {0xC0000079u, 1338},   // invalid security descriptor
    {0xC000007Au, 127},    // procedure not found
    {0xC000007Bu, 193},    // invalid image format
    {0xC000007Cu, 1008},   // no token
    {0xC000007Du, 1340},   // bad inheritance ACL
    {0xC000007Eu, 158},    // range not locked
    {0xC000007Fu, 112},    // disk full
    {0xC0000080u, 1341},   // server disabled
    {0xC0000081u, 1342},   // server not disabled
    {0xC0000082u, 68},     // too many GUIDs requested
    {0xC0000083u, 259},    // GUIDs exhausted
    {0xC0000084u, 1343},   // invalid id authority
    {0xC0000085u, 259},    // agents exhausted
    {0xC0000086u, 154},    // invalid volume label
    {0xC0000087u, 14},     // section not extended
    {0xC0000088u, 487},    // not mapped data
    {0xC0000089u, 1812},   // resource data not found
    {0xC000008Au, 1813},   // resource type not found
    {0xC000008Bu, 1814},   // resource name not found
    {0xC0000095u, 534},    // integer overflow
    {0xC0000097u, 8},      // too many paging files
    {0xC0000098u, 1006},   // file invalid
    {0xC0000099u, 1344},   // allotted space exceeded
    {0xC000009Au, 1450},   // insufficient resources
    {0xC000009Bu, 3},      // DFS exit path found
    {0xC000009Cu, 23},     // device data error
    {0xC000009Du, 21},     // device not connected
    {0xC000009Eu, 21},     // device power failure
    {0xC000009Fu, 487},    // free VM not at base
    {0xC00000A0u, 487},    // memory not allocated
    {0xC00000A1u, 1453},   // working set quota
    {0xC00000A2u, 19},     // media write protected
    {0xC00000A3u, 21},     // device not ready
    {0xC00000A4u, 1345},   // invalid group attributes
    {0xC00000A5u, 1346},   // bad impersonation level
    {0xC00000A6u, 1347},   // cannot open anonymous
    {0xC00000A7u, 1348},   // bad validation class
    {0xC00000A8u, 1349},   // bad token type
    {0xC00000ABu, 231},    // instance not available
    {0xC00000ACu, 231},    // pipe not available
    {0xC00000ADu, 231},    // invalid pipe state
    {0xC00000AEu, 231},    // pipe busy
    {0xC00000AFu, 1},      // illegal function
    {0xC00000B0u, 233},    // pipe disconnected
    {0xC00000B1u, 232},    // pipe closing
    {0xC00000B2u, 535},    // pipe connected
    {0xC00000B3u, 536},    // pipe listening
    {0xC00000B4u, 231},    // invalid read mode
    {0xC00000B5u, 121},    // I/O timeout
    {0xC00000B6u, 38},     // file forced closed
    {0xC00000BAu, 5},      // file is a directory
    {0xC00000BBu, 50},     // not supported
    {0xC00000BCu, 51},     // remote not listening
    {0xC00000BDu, 52},     // duplicate name
    {0xC00000BEu, 53},     // bad network path
    {0xC00000BFu, 54},     // network busy
    {0xC00000C0u, 55},     // device does not exist
    {0xC00000C1u, 56},     // too many commands
    {0xC00000C2u, 57},     // adapter hardware error
    {0xC00000C3u, 58},     // invalid network response
    {0xC00000C4u, 59},     // unexpected network error
    {0xC00000C5u, 60},     // bad remote adapter
    {0xC00000C6u, 61},     // print queue full
    {0xC00000C7u, 62},     // no spool space
    {0xC00000C8u, 63},     // print cancelled
    {0xC00000C9u, 64},     // network name deleted
    {0xC00000CAu, 65},     // network access denied
    {0xC00000CBu, 66},     // bad device type
    {0xC00000CCu, 67},     // bad network name
    {0xC00000CDu, 68},     // too many names
    {0xC00000CEu, 69},     // too many sessions
    {0xC00000CFu, 70},     // sharing paused
    {0xC00000D0u, 71},     // request not accepted
    {0xC00000D1u, 72},     // redirector paused
    {0xC00000D2u, 88},     // net write fault
    {0xC00000D4u, 17},     // not same device
    {0xC00000D6u, 240},    // virtual circuit closed
    {0xC00000D8u, 554},    // cannot wait
    {0xC00000D9u, 232},    // pipe empty
    {0xC00000DEu, 1352},   // invalid server state
    {0xC00000DFu, 1355},   // no such domain
    {0xC00000E3u, 301},    // invalid oplock protocol
    {0xC00000E4u, 1358},   // internal database corruption
    {0xC00000E5u, 1359},   // internal error
    {0xC00000E8u, 1784},   // invalid user buffer
    {0xC00000EFu, 87},     // invalid parameter 1
    {0xC00000F0u, 87},     // invalid parameter 2
    {0xC00000F1u, 87},     // invalid parameter 3
    {0xC00000F2u, 87},     // invalid parameter 4
    {0xC00000F3u, 87},     // invalid parameter 5
    {0xC00000F4u, 87},     // invalid parameter 6
    {0xC00000F5u, 87},     // invalid parameter 7
    {0xC00000F6u, 87},     // invalid parameter 8
    {0xC00000F7u, 87},     // invalid parameter 9
    {0xC00000F8u, 87},     // invalid parameter 10
    {0xC00000F9u, 87},     // invalid parameter 11
    {0xC00000FAu, 87},     // invalid parameter 12
    {0xC00000FBu, 3},      // redirector not started
    {0xC00000FDu, 1001},   // stack overflow
    {0xC00000FEu, 1364},   // no such package
    {0xC0000101u, 145},    // directory not empty
    {0xC0000102u, 1392},   // file corrupt
    {0xC0000103u, 267},    // not a directory
    {0xC0000104u, 1365},   // bad logon session state
    {0xC0000106u, 206},    // name too long
    {0xC0000107u, 2401},   // files open
    {0xC0000108u, 2404},   // connection in use
    {0xC000010Au, 5},      // process is terminating
    {0xC000010Bu, 1367},   // invalid logon type
    {0xC000010Du, 1351},   // cannot access domain information
    {0xC000010Eu, 1056},   // image already loaded
    {0xC000011Fu, 4},      // too many opened files
    {0xC0000120u, 995},    // cancelled
    {0xC0000121u, 5},      // cannot delete
    {0xC0000122u, 1210},   // invalid computer name
    {0xC0000123u, 5},      // file deleted
    {0xC0000128u, 6},      // file closed
    {0xC000012Fu, 193},    // invalid image NE format
    {0xC0000130u, 193},    // invalid image LE format
    {0xC0000131u, 193},    // invalid image not MZ
    {0xC0000132u, 193},    // invalid image protect
    {0xC0000133u, 193},    // invalid image Win16
    {0xC0000135u, 126},    // DLL not found
    {0xC0000139u, 127},    // entry point not found
    {0xC000013Bu, 64},     // local disconnect
    {0xC000013Cu, 64},     // remote disconnect
    {0xC000013Du, 51},     // remote resources
    {0xC000013Eu, 59},     // link failed
    {0xC000013Fu, 59},     // link timeout
    {0xC0000140u, 59},     // invalid connection
    {0xC0000141u, 59},     // invalid address
    {0xC0000142u, 1114},   // DLL init failed
    {0xC000014Bu, 109},    // pipe broken
    {0xC000014Cu, 1015},   // registry corrupt
    {0xC000014Du, 1016},   // registry I/O failed
    {0xC000014Fu, 1005},   // unrecognized volume
    {0xC0000150u, 1118},   // serial no device inited
    {0xC000015Bu, 1385},   // logon type not granted
    {0xC000015Cu, 1017},   // not registry file
    {0xC0000162u, 1113},   // unmappable character
    {0xC0000165u, 1122},   // floppy id mark not found
    {0xC0000166u, 1123},   // floppy wrong cylinder
    {0xC0000167u, 1124},   // floppy unknown error
    {0xC0000168u, 1125},   // floppy bad registers
    {0xC0000169u, 1126},   // disk recalibrate failed
    {0xC000016Au, 1127},   // disk operation failed
    {0xC000016Bu, 1128},   // disk reset failed
    {0xC000016Cu, 1119},   // shared IRQ busy
    {0xC0000172u, 1105},   // partition failure
    {0xC0000173u, 1106},   // invalid block length
    {0xC0000174u, 1107},   // device not partitioned
    {0xC0000175u, 1108},   // unable to lock media
    {0xC0000176u, 1109},   // unable to unload media
    {0xC0000177u, 1129},   // EOM overflow
    {0xC0000178u, 1112},   // no media
    {0xC000017Au, 1387},   // no such member
    {0xC000017Bu, 1388},   // invalid member
    {0xC000017Cu, 1018},   // key deleted
    {0xC000017Du, 1019},   // no log space
    {0xC000017Eu, 1389},   // too many SIDs
    {0xC0000180u, 1020},   // key has children
    {0xC0000181u, 1021},   // child must be volatile
    {0xC0000182u, 87},     // device configuration error
    {0xC0000183u, 1117},   // driver internal error
    {0xC0000184u, 22},     // invalid device state
    {0xC0000185u, 1117},   // I/O device error
    {0xC0000186u, 1117},   // device protocol error
    {0xC0000187u, 1117},   // backup controller
    {0xC0000188u, 1502},   // log file full
    {0xC0000189u, 19},     // too late
    {0xC000018Au, 1786},   // no trust LSA secret
    {0xC000018Bu, 1787},   // no trust SAM account
    {0xC000018Cu, 1788},   // trusted domain failure
    {0xC000018Du, 1789},   // trusted relationship failure
    {0xC000018Eu, 1500},   // event log file corrupt
    {0xC000018Fu, 1501},   // event log cannot start
    {0xC0000190u, 1790},   // trust failure
    {0xC0000192u, 1792},   // netlogon not started
    {0xC0000193u, 1793},   // account expired
    {0xC0000194u, 1131},   // possible deadlock
    {0xC0000195u, 1219},   // network credential conflict
    {0xC0000196u, 1220},   // remote session limit
    {0xC0000197u, 1503},   // event log file changed
    {0xC000019Cu, 588},    // file system driver required
    {0xC0000202u, 1394},   // no user session key
    {0xC0000203u, 59},     // user session deleted
    {0xC0000205u, 1130},   // insufficient server resources
    {0xC0000206u, 1784},   // invalid buffer size
    {0xC000020Cu, 64},     // connection disconnected
    {0xC000020Du, 64},     // connection reset
    {0xC000020Eu, 68},     // too many nodes
    {0xC000020Fu, 59},     // transaction aborted
    {0xC0000220u, 1132},   // mapped alignment
    {0xC0000224u, 1907},   // password must change
    {0xC0000225u, 1168},   // not found
    {0xC000022Du, 1237},   // retry
    {0xC0000233u, 1908},   // domain controller not found
    {0xC0000234u, 1909},   // account locked out
    {0xC0000235u, 6},      // handle not closable
    {0xC0000236u, 1225},   // connection refused
    {0xC0000237u, 1226},   // graceful disconnect
    {0xC0000238u, 1227},   // address already associated
    {0xC0000239u, 1228},   // address not associated
    {0xC000023Au, 1229},   // connection invalid
    {0xC000023Bu, 1230},   // connection active
    {0xC000023Cu, 1231},   // network unreachable
    {0xC000023Du, 1232},   // host unreachable
    {0xC000023Eu, 1233},   // protocol unreachable
    {0xC000023Fu, 1234},   // port unreachable
    {0xC0000240u, 1235},   // request aborted
    {0xC0000241u, 1236},   // connection aborted
    {0xC0000243u, 1224},   // user mapped file
    {0xC0000246u, 1238},   // connection count limit
    {0xC0000247u, 1239},   // login time restriction
    {0xC0000248u, 1240},   // login workstation restriction
    {0xC0000249u, 193},    // image MP/UP mismatch
    {0xC0000253u, 1359},   // LPC reply lost
    {0xC0000262u, 182},    // ordinal not found
    {0xC0000263u, 127},    // entry point not found
    {0xC0000264u, 288},    // resource not owned
    {0xC0000265u, 1142},   // too many links
    {0xC0000266u, 1143},   // quota list inconsistent
    {0xC0000267u, 4350},   // file is offline
    {0xC000026Eu, 21},     // volume dismounted
    {0xC0000275u, 4390},   // not a reparse point
    {0xC0000276u, 4393},   // reparse tag invalid
    {0xC0000277u, 4394},   // reparse tag mismatch
    {0xC0000278u, 4392},   // reparse data invalid
    {0xC0000279u, 4393},   // reparse tag not handled
    {0xC0000280u, 4391},   // reparse point not resolved
    {0xC0000281u, 267},    // directory is a reparse point
    {0xC000028Au, 6000},   // encryption failed
    {0xC000028Bu, 6001},   // decryption failed
    {0xC000028Du, 6003},   // no recovery policy
    {0xC000028Eu, 6004},   // no EFS
    {0xC000028Fu, 6005},   // wrong EFS
    {0xC0000290u, 6006},   // no user keys
    {0xC0000291u, 6007},   // file not encrypted
    {0xC0000292u, 6008},   // not export format
    {0xC0000293u, 6002},   // file encrypted
    {0xC00002B6u, 1617},   // device removed
    {0xC00002C5u, 998},    // datatype misalignment error
    {0xC0000427u, 665},    // file system limitation
    {0xC0000904u, 223},    // file too large
    {0xC0000203u, 59},
    {0xC0000253u, 1236},
};

} // namespace

std::uint32_t ntStatusToWin32Error(std::uint32_t status)
{
    if (status == 0)
        return 0;
    for (const StatusPair& pair : kStatusToError)
        if (pair.status == status)
            return pair.error;
    return 31;   // ERROR_GEN_FAILURE
}

} // namespace Tovra::Win32
