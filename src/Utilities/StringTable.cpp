/*
 * Connects message tables to a process-wide registry and finds messages by id or name across them.
 * A table enters the registry when it is constructed and leaves it when it is destroyed; the free
 * lookup functions walk the registry and ask each table in turn until one has a match. Entries are
 * never copied: results point into the constant arrays, and placeholders such as %0 are still in
 * the text. The utilities table is a static object, so its messages can be found only after this
 * file's static initialisation has run.
 */
#include "Utilities/StringTable.h"


namespace Tovra::Utilities {

// Only the bounds of the array are kept, so the array must outlive the table and any entry pointer
// obtained from it.
StringTable::StringTable(const StringTableEntry* entries, std::size_t count)
    : begin_(entries), end_(entries + count)
{
    // Comes after both bounds are set, since from here on a lookup can reach this table.
    getStringTableRegistry().add(this);
}

StringTable::~StringTable()
{
    // Asks for the registry again instead of keeping a reference from construction, because the
    // registry deletes itself when its last table leaves.
    getStringTableRegistry().remove(this);
}

// Scans linearly because entries need not be sorted by id: in the utilities table 0x40700 stands
// before 0x40507, so a binary search would miss messages. The stored id has 64 bits and is
// compared whole, so an entry with any upper bit set can never match.
const StringTableEntry* StringTable::findById(std::uint32_t id) const noexcept
{
    // Id 0 means no message, so it is refused even if a table should contain an entry with that
    // id.
    if (id == 0) {
        return nullptr;
    }
    for (const StringTableEntry* entry = begin_; entry != end_; ++entry) {
        if (entry->id == id) {
            return entry;
        }
    }
    return nullptr;
}

const StringTableEntry* StringTable::findByName(std::string_view idName) const noexcept
{
    for (const StringTableEntry* entry = begin_; entry != end_; ++entry) {
        // The null test must come first, because comparing a string_view with a null character
        // pointer is undefined. The whole name has to match: "CP_ARGUMENT" does not find
        // "CP_ARGUMENT_HELP".
        if (entry->idName != nullptr && idName == entry->idName) {
            return entry;
        }
    }
    return nullptr;
}

// Don't hold the returned reference while tables are being destroyed: removing the last one
// deletes the registry, and the next call here creates a different object. Calling this with no
// table registered leaves an empty registry in place.
StringTableRegistry& getStringTableRegistry()
{
    return StringTableRegistry::instance();
}

// The high half of the id is not used to pick a table. For 0x40902 each table is searched in
// registry order until one returns an entry, here the code page message of the utilities table. If
// two tables held the same id, the earlier one would hide the other. No lock is taken, so tables
// must not be added or removed during the walk.
const StringTableEntry* findStringTableEntry(std::uint32_t id)
{
    StringTableRegistry& registry = getStringTableRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        if (const StringTableEntry* entry = registry.get(i)->findById(id)) {
            return entry;
        }
    }
    return nullptr;
}

// Works like the id lookup but compares names, so "CODE_PAGE_NOT_SUPPORTED" leads to the entry
// with id 0x40902. Names are meant to be unique over all tables; for a duplicate, the first table
// in registry order decides.
const StringTableEntry* findStringTableEntry(std::string_view idName)
{
    StringTableRegistry& registry = getStringTableRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        if (const StringTableEntry* entry = registry.get(i)->findByName(idName)) {
            return entry;
        }
    }
    return nullptr;
}

namespace {

// The utilities messages: switch syntax and help texts, size and duration
// labels, code pages. The order is the one the .po export writes.
constexpr StringTableEntry kUtilitiesMessages[] = {
    {"UNKNOWN_ARGUMENT", 0x40100, "Unknown argument '%0'"},
    {"CSB_ARGUMENT_SYNTAX_ERROR", 0x40200, "Syntax error with the -csb switch, format is [-csb=name=t|f], where t = true and f = false"},
    {"CSB_ARGUMENT_HELP", 0x40201, "[-csb=name=t|f], where t = true and f = false - sets a configuration server name/bool value pair"},
    {"CSN_ARGUMENT_SYNTAX_ERROR", 0x40202, "Syntax error with the -csn switch, format is [-csn=name=n], where n = number"},
    {"CSN_ARGUMENT_HELP", 0x40203, "[-csn=name=n], where n = number - sets a configuration server name/number value pair"},
    {"CSS_ARGUMENT_SYNTAX_ERROR", 0x40204, "Syntax error with the -css switch, format is [-css=name=s], where s = ascii string"},
    {"CSS_ARGUMENT_HELP", 0x40205, "[-css=name=s], where s = ascii string - sets a configuration server name/ascii string value pair"},
    {"CSU_ARGUMENT_SYNTAX_ERROR", 0x40206, "Syntax error with the -csu switch, format is [-csu=name=s], where s = unicode string"},
    {"CSU_ARGUMENT_HELP", 0x40207, "[-csu=name=s], where s = unicode string - sets a configuration server name/unicode string value pair"},
    {"ARGUMENT_FILE_NOT_FOUND", 0x40300, "Argument file '%0' could not be opened."},
    {"CLASSLOGTERSE_ARGUMENT_SYNTAX_ERROR", 0x40400, "Syntax error with the -ClassLogTerse switch, format is [-ClassLogTerse|-ClassLogMedium|-ClassLogVerbose]"},
    {"CLASSLOGTERSE_ARGUMENT_HELP", 0x40401, "[-ClassLogTerse] - sets the logging output level to terse"},
    {"CLASSLOGMEDUIM_ARGUMENT_SYNTAX_ERROR", 0x40402, "Syntax error with the -ClassLogMedium switch, format is [-ClassLogTerse|-ClassLogMedium|-ClassLogVerbose]"},
    {"CLASSLOGMEDIUM_ARGUMENT_HELP", 0x40403, "[-ClassLogMedium] - sets the logging output level to medium"},
    {"CLASSLOGVERBOSE_ARGUMENT_SYNTAX_ERROR", 0x40404, "Syntax error with the -ClassLogVerbose switch, format is [-ClassLogTerse|-ClassLogMedium|-ClassLogVerbose]"},
    {"CLASSLOGVERBOSE_ARGUMENT_HELP", 0x40405, "[-ClassLogVerbose] - sets the logging output level to verbose"},
    {"CLASSLOG_ARGUMENT_SYNTAX_ERROR", 0x40406, "Syntax error with the -ClassLog switch, format is [-ClassLog=x], where x is an ascii string"},
    {"CLASSLOG_ARGUMENT_HELP", 0x40407, "[-ClassLog=x], where x is an ascii string - sets a log output section, can be called multiple times"},
    {"CLASSLOGFILE_ARGUMENT_SYNTAX_ERROR", 0x40408, "Syntax error with the -ClassLogFile switch, format is [-ClassLogFile=filename], where filename is a log filename"},
    {"CLASSLOGFILE_ARGUMENT_HELP", 0x40409, "[-ClassLogFile=filename] - all log statements are written to the log file specified"},
    {"CLASSLOGFILECOMMIT_ARGUMENT_SYNTAX_ERROR", 0x4040A, "Syntax error with the -ClassLogFileCommit switch, format is [-ClassLogFileCommit]"},
    {"CLASSLOGFILECOMMIT_ARGUMENT_HELP", 0x4040B, "[-ClassLogFileCommit] - the log file is commited to disk at the end of every log line, should only be used when the application crashes or hangs"},
    {"DEFAULT_SIZE_LABEL_BYTES", 0x40500, "B "},
    {"DEFAULT_SIZE_LABEL_KB", 0x40501, "KB"},
    {"DEFAULT_SIZE_LABEL_MB", 0x40502, "MB"},
    {"DEFAULT_SIZE_LABEL_GB", 0x40503, "GB"},
    {"DEFAULT_SIZE_LABEL_TB", 0x40504, "TB"},
    {"DEFAULT_SIZE_LABEL_PB", 0x40505, "PB"},
    {"DEFAULT_SIZE_LABEL_EB", 0x40506, "EB"},
    {"CONVERT_SIZE_LABEL_BYTES", 0x40600, "B"},
    {"CONVERT_SIZE_LABEL_KB", 0x40601, "KB"},
    {"CONVERT_SIZE_LABEL_MB", 0x40602, "MB"},
    {"CONVERT_SIZE_LABEL_GB", 0x40603, "GB"},
    {"CONVERT_SIZE_LABEL_TB", 0x40604, "TB"},
    {"CONVERT_SIZE_LABEL_PB", 0x40605, "PB"},
    {"CONVERT_SIZE_LABEL_EB", 0x40606, "EB"},
    {"CONVERT_PERCENT_LABEL", 0x40700, "P"},
    {"DEFAULT_TIME_DURATION_LABEL_MS", 0x40507, "MS "},
    {"DEFAULT_TIME_DURATION_LABEL_SEC", 0x40508, "SEC"},
    {"DEFAULT_TIME_DURATION_LABEL_MIN", 0x40509, "MIN"},
    {"DEFAULT_TIME_DURATION_LABEL_HRS", 0x4050A, "HRS"},
    {"DEFAULT_TIME_DURATION_LABEL_DAY", 0x4050B, "DAY"},
    {"DEFAULT_TIME_DURATION_LABEL_WKS", 0x4050C, "WKS"},
    {"DEFAULT_TIME_DURATION_LABEL_YRS", 0x4050D, "YRS"},
    {"TRACE_ARGUMENT_SYNTAX_ERROR", 0x40800, "Syntax error with the -trace switch, format is [-trace[=filename]]"},
    {"TRACE_ARGUMENT_HELP", 0x40801, "[-trace[=filename]] - writes all trace points to the file or to the console if no filename is specified"},
    {"TRACEFILECOMMIT_ARGUMENT_SYNTAX_ERROR", 0x40802, "Syntax error with the -tracefilecommit switch, format is [-tracefilecommit]"},
    {"TRACEFILECOMMIT_ARGUMENT_HELP", 0x40803, "[-tracefilecommit] - the trace file is commited to disk at the end of every log line, should only be used when the application crashes or hangs"},
    {"CP_ARGUMENT_SYNTAX_ERROR", 0x40900, "Syntax error with the -cp switch, format is [-cp=codepage]"},
    {"CP_ARGUMENT_HELP", 0x40901, "[-cp=codepage] - act as if codepage were the current OEM code page. Codepage is specified as a number."},
    {"CODE_PAGE_NOT_SUPPORTED", 0x40902, "Code page %0 not supported.\n"},
    {"BUFFER_SIZE_ARGUMENT_SYNTAX_ERROR", 0x40208, "=value (between 1 and 32 KB)"},
    {"BUFFER_SIZE_ARGUMENT_HELP", 0x40209, "[-buffersize] - preferred buffersize (in kb) to use in writing to the image file"},
    {"AD_ARGUMENT_SYNTAX_ERROR", 0x4020A, "Syntax error with the -ad switch, format is [-ad=filename]"},
    {"AD_ARGUMENT_HELP", 0x4020B, "[-ad=filename] - filename is specified as a path to a VMDK, Rvm or Zmi file."},
    {"CACHEFLUSHSIZE_ARGUMENT_ERROR", 0x4020C, "Syntax error with the -cacheflushsize (-cfs) switch, format is [-cacheflushsize=n], where n is 0 or greater"},
    {"CACHEFLUSHSIZE_ARGUMENT_HELP", 0x4020D, "[-cacheflushsize] - preferred cacheflushsize (in entries) to use in cache flushing"},
    {"MEMORYDISK_ARGUMENT_ERROR", 0x4020E, "Syntax error with the -memorydisk (-memdisk or -md) switch, format is [-memorydisk=n], where n is 0 or greater"},
    {"MEMORYDISK_ARGUMENT_HELP", 0x4020F, "[-memorydisk] - size of the memory disk in mb"},
};

// Lives in this file so that every user of the registry links it in.
const StringTable utilitiesStringTable(kUtilitiesMessages, sizeof(kUtilitiesMessages) / sizeof(kUtilitiesMessages[0]));

} // namespace

// Gives direct access to this one table, for example to iterate over its messages in array order
// without going through the registry. Static initialisers in other source files may run before the
// table is constructed and should not rely on its contents.
const StringTable& getUtilitiesStringTable()
{
    return utilitiesStringTable;
}

} // namespace Tovra::Utilities
