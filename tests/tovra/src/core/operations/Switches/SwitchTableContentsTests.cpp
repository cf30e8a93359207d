// The assembled switch table holds exactly the program's switches, each in
// its pass and with its raw flag, and the prefix rows after every full name
// of their letter.
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace Tovra {
namespace {

struct ExpectedRow {
    const char* name;
    std::uint32_t pass;
    bool raw;
};

const ExpectedRow kExpectedRows[] = {
    {"*", 1, false},
    {"LOGT", 2, false},
    {"LOGM", 2, false},
    {"LOGV", 2, false},
    {"LOGALL", 2, false},
    {"LOG", 3, true},
    {"LOGE", 3, true},
    {"LOGF", 3, true},
    {"AFILE", 5, false},
    {"DFILE", 5, false},
    {"fngcc", 5, false},
    {"EMBEDSTRINGS", 7, false},
    {"EXPORTERRORS", 7, false},
    {"VER", 8, false},
    {"BATCH", 11, false},
    {"BLIND", 11, false},
    {"DD", 11, false},
    {"FINGER", 11, false},
    {"TVWRAP", 11, false},
    {"HASFINGERPRINT", 11, false},
    {"HIDE", 11, false},
    {"SGT", 11, false},
    {"SURE", 11, false},
    {"NOCONVERT", 11, false},
    {"WIZARD", 11, false},
    {"FX", 12, false},
    {"RB", 12, false},
    {"BOOTDRIVE", 13, false},
    {"FIS", 13, false},
    {"FGPT", 13, false},
    {"FMBR", 13, false},
    {"FRO", 13, false},
    {"IA", 13, false},
    {"ID", 13, false},
    {"IGNORELVM", 13, false},
    {"EXTENDLVMACROSSDISKS", 13, false},
    {"IR", 13, false},
    {"DPREFTVRA", 14, false},
    {"ALIGN", 15, false},
    {"ASSIGN", 15, false},
    {"AUTO", 15, false},
    {"AUTONAME", 15, false},
    {"BFC", 15, false},
    {"BCID", 15, false},
    {"BOOTCD", 15, false},
    {"BOUNDIP", 15, false},
    {"BSL", 15, false},
    {"BUFFERSIZE", 15, false},
    {"CDFILE", 15, false},
    {"CLIENTS", 15, false},
    {"CNS", 15, false},
    {"CONNECTTIMEOUT", 15, false},
    {"CRCIGNORE", 15, false},
    {"CREATEDESTDIR", 15, false},
    {"CVTAREA", 15, false},
    {"DI", 15, false},
    {"DISCONNECTTIMEOUT", 15, false},
    {"DLIST", 15, false},
    {"DOUBLEBUFFERSIZE", 15, false},
    {"E", 15, false},
    {"ENABLEASYNCWRITE", 15, false},
    {"ENTERPREOS", 15, false},
    {"F", 15, false},
    {"FATLIMIT", 15, false},
    {"FCR", 15, false},
    {"FDSP", 15, false},
    {"FDSZ", 15, false},
    {"FDSU", 15, false},
    {"FEMAX", 15, false},
    {"FPVMAX", 15, false},
    {"FNF", 15, false},
    {"FNW", 15, false},
    {"FPR", 15, false},
    {"FFATID", 15, false},
    {"FORCEMICROSOFTRESERVED", 15, false},
    {"CESP", 15, false},
    {"DRM", 15, false},
    {"nFWM", 15, false},
    {"FTXP", 15, false},
    {"FVRPP", 15, false},
    {"TOVRAONCD", 15, false},
    {"H", 15, false},
    {"?", 15, false},
    {"HELP", 15, false},
    {"IAL", 15, false},
    {"IB", 15, false},
    {"IP", 15, false},
    {"IVB", 15, false},
    {"I>", 15, false},
    {"JS", 15, false},
    {"JL", 15, false},
    {"JADDR", 15, false},
    {"JM", 15, false},
    {"JT", 15, false},
    {"LIMITSWAP", 15, false},
    {"SAMERBLKS", 15, false},
    {"LVM", 15, false},
    {"MASTER", 15, false},
    {"MDB", 15, false},
    {"MP", 15, false},
    {"MBRF", 15, false},
    {"MBRL", 15, false},
    {"MBRN", 15, false},
    {"MCINT", 15, false},
    {"METADATAONLY", 15, false},
    {"NONATIVEBUFFERING", 15, false},
    {"NOAUTO", 15, false},
    {"NOAUTOSKIP", 15, false},
    {"NOFILE", 15, false},
    {"NOIB", 15, false},
    {"NOINDEX", 15, false},
    {"NOLILO", 15, false},
    {"NOMICROSOFTRESERVED", 15, false},
    {"NOPREOSLAYOUT", 15, false},
    {"FIXEFIBOOT", 15, false},
    {"NOTRIM", 15, false},
    {"NOUEFI", 15, false},
    {"NOUEFIPATH", 15, false},
    {"NTCONTIG", 15, false},
    {"NTC", 15, false},
    {"NTD", 15, false},
    {"NTHDIV", 15, false},
    {"NTHMFT", 15, false},
    {"NTHFRAG", 15, false},
    {"NTHRUN", 15, false},
    {"NTIC", 15, false},
    {"NTIID", 15, false},
    {"NTIL", 15, false},
    {"NTCHKDSK", 15, false},
    {"NTEXACT", 15, false},
    {"NTSAMESIZE", 15, false},
    {"onlineResizeMb", 15, false},
    {"OR", 15, false},
    {"PD", 15, false},
    {"PWD", 15, false},
    {"PMBR", 15, false},
    {"TYPE", 15, false},
    {"PREOSLAYOUT", 15, false},
    {"PRESERVE", 15, true},
    {"PRESERVECOMPACT", 15, false},
    {"PRESERVEIFEXISTS", 15, true},
    {"PRESERVEDEST", 15, false},
    {"PRESERVEDIMAGEDELETEAFTERCLONE", 15, false},
    {"PROFILE", 15, false},
    {"UNPRESERVEIMAGE", 15, false},
    {"READTIMEOUT", 15, false},
    {"RECOVER", 15, false},
    {"QUIET", 15, false},
    {"CONVERTVBP", 15, false},
    {"REPLACE", 15, false},
    {"REMOVABLEMEDIA", 15, false},
    {"PFILE", 15, false},
    {"SCRIPT", 15, false},
    {"SEEKUNSAFE", 15, false},
    {"SESSION", 15, false},
    {"SETOSDRIVES", 15, false},
    {"SVB", 15, false},
    {"SLEEP", 15, false},
    {"SLOWFILE", 15, false},
    {"SKIP", 15, false},
    {"SPAN", 15, false},
    {"SPEED", 15, false},
    {"SPLIT", 15, false},
    {"SUMMARY", 15, false},
    {"SYNCDUET", 15, false},
    {"SZE", 15, false},
    {"SZEE", 15, false},
    {"SZEF", 15, false},
    {"SZEL", 15, false},
    {"S>", 15, false},
    {"TAPEBUFFERED", 15, false},
    {"TAPEEJECT", 15, false},
    {"TAPESPEED", 15, false},
    {"TAPESAFE", 15, false},
    {"TAPEUNBUFFERED", 15, false},
    {"TAPEBSIZE", 15, false},
    {"TAPETIMEOUT", 15, false},
    {"TCPM", 15, false},
    {"TCPS", 15, false},
    {"THRESHOLD", 15, false},
    {"TOUCHSUPER", 15, false},
    {"UPDATEHELP", 15, false},
    {"VAR", 15, false},
    {"W>", 15, false},
    {"Z", 15, false},
    {"kxcrypt", 15, false},
    {"CHKIMG", 16, false},
    {"CLONE", 16, false},
    {"CRC", 16, false},
    {"CRCCHECK", 16, false},
    {"FORCEVOLUMESNAPSHOT", 16, false},
    {"NOVOLUMESNAPSHOT", 16, false},
    {"JA", 16, false},
    {"IMGDESC", 17, true},
    {"IMGDESCFILE", 17, false},
    {"FORCEINTERACTIVE", 18, false},
};

std::string upper(const char* text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

TEST(SwitchTableContents, EverySwitchStandsOnceInItsPassWithItsRawFlag)
{
    std::map<std::string, ExpectedRow> expected;
    for (const ExpectedRow& row : kExpectedRows)
        EXPECT_TRUE(expected.emplace(upper(row.name), row).second) << row.name;

    const std::vector<SwitchEntry>& table = getSwitchTable();
    std::map<std::string, int> seen;
    for (const SwitchEntry& row : table) {
        const std::string name = upper(row.name);
        ++seen[name];
        const auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected row " << row.name;
            continue;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(row.pass), it->second.pass) << row.name;
        EXPECT_EQ(row.rawText != 0, it->second.raw) << row.name;
        EXPECT_NE(row.handler, nullptr) << row.name;
    }
    for (const auto& [name, row] : expected)
        EXPECT_EQ(seen[name], 1) << name;
    EXPECT_EQ(table.size(), expected.size());
}

TEST(SwitchTableContents, PrefixRowsStandAfterEveryNameOfTheirLetter)
{
    const std::vector<SwitchEntry>& table = getSwitchTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::size_t length = std::strlen(table[i].name);
        if (length == 0 || table[i].name[length - 1] != '>')
            continue;
        const char letter = upper(table[i].name)[0];
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            const std::size_t other = std::strlen(table[j].name);
            const bool otherPrefix = other > 0 && table[j].name[other - 1] == '>';
            EXPECT_TRUE(otherPrefix || upper(table[j].name)[0] != letter)
                << table[j].name << " stands after " << table[i].name;
        }
    }
}

} // namespace
} // namespace Tovra
