#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"

#include "Core/Trace.h"
#include "Utilities/Codecs/Glob.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include <array>
#include <cctype>

namespace Tovra {

namespace {

// Ascending under a case-insensitive comparison; the scan relies on it.
constexpr std::array<const char*, kSkipFileCount> kSkipFileNames = {
    "386SPART.PAR", "AMIZVSUS.PMF", "DOS DATA.SF",  "HIBERFIL.SYS", "HIBRN8.DAT",   "HYBERN8",     "OSMBR.BAK",
    "PAGEFILE.SYS", "PM_HIBER.BIN", "SAVE2DSK.BIN", "SAVETO.DSK",   "SPART.PAR",    "SWAPPER.DAT", "TOSHIBER.DAT",
    "TOVRA.DTA",    "VIRTPART.DAT", "WIN386.SWP",   "ZOKSYSL.DAT",  "ZOKSYSR.DAT",
};

constexpr const char* kSystemVolumeInformation = "System Volume Information";
constexpr const char* kShadowCopyPattern = "*{3808876B-C176-4E48-B7AE-04046E6CC752}*";

int compareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::vector<std::uint64_t>& excludedMftRecords()
{
    static std::vector<std::uint64_t> records;
    return records;
}

bool preserveShadowCopies()
{
    return settingsStore().get(Utilities::Keys::kPreserveVistaRP);
}

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace

bool isShadowCopyStoreName(const std::u16string& upperName)
{
    Utilities::Glob pattern(widen(kShadowCopyPattern), true);
    return pattern.matches(upperName) == 0;
}

bool isSkippedSystemFile(const std::string& directory, const std::string& name)
{
    Core::TraceScope scope("isSkippedSystemFile");
    if (getNoAutoSkip())
        return false;
    const bool inSvi = compareNoCase(directory, std::string("\\") + kSystemVolumeInformation + "\\") == 0;
    if (directory != "\\" && !inSvi)
        return false;
    for (const char* entry : kSkipFileNames) {
        const int order = compareNoCase(entry, name);
        if (order == 0)
            return true;
        if (order > 0)
            break;
    }
    if (!inSvi || preserveShadowCopies())
        return false;
    std::u16string upper;
    for (char c : name)
        upper.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c))));
    return isShadowCopyStoreName(upper);
}

std::size_t getSkipFileCount()
{
    return kSkipFileCount;
}

std::optional<std::string> getSkipFileName(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= kSkipFileCount)
        return std::nullopt;
    return std::string(kSkipFileNames[static_cast<std::size_t>(index)]);
}

void setNoAutoSkip()
{
    restoreFixupOptions().noAutoSkip = true;
}

bool getNoAutoSkip()
{
    return restoreFixupOptions().noAutoSkip;
}

void clearExcludedMftRecords()
{
    excludedMftRecords().clear();
}

void addExcludedMftRecord(std::uint64_t record)
{
    excludedMftRecords().push_back(record);
}

bool isExcludedMftRecord(std::uint64_t record)
{
    for (std::uint64_t listed : excludedMftRecords())
        if (listed == record)
            return true;
    return false;
}

std::size_t getExcludedMftRecordCount()
{
    return excludedMftRecords().size();
}

void setupExclusionList(SkipListVolume& volume)
{
    Core::TraceScope scope("setupExclusionList");
    if (!volume.readRootRecord() || getNoAutoSkip())
        return;
    clearExcludedMftRecords();
    for (const char* name : kSkipFileNames)
        if (const auto record = volume.findInRoot(name))
            addExcludedMftRecord(*record);
    if (preserveShadowCopies())
        return;
    std::vector<std::uint64_t> records;
    if (volume.findMatching(kSystemVolumeInformation, &isShadowCopyStoreName, records))
        for (std::uint64_t record : records)
            addExcludedMftRecord(record);
}

} // namespace Tovra
