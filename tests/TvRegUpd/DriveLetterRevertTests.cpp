// The letters given back before the pre-OS environment: an installed
// Windows' letter follows the partition its running record names, the
// other volumes take free letters from C upward, X stays where it is, and a
// volume that loses its letter for good fails the revert.
#include "TvRegUpd/OsDrives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tovra::TvRegUpd;

namespace {

// The volumes of one case share a single mask of taken letters by reference, bit 0 for A, so a
// letter one of them holds is refused to the others. The mask must outlive them.
class FakeVolume final : public LetteredVolume {
public:
    FakeVolume(char16_t letter, bool takesLetters, std::uint32_t& used)
        : letter_(letter), takesLetters_(takesLetters), used_(used)
    {
        // A volume without a letter has no bit to set; bit(0) would shift by a negative count.
        if (letter_ != 0)
            used_ |= bit(letter_);
    }
    char16_t letter() const override { return letter_; }
    // Refuses a letter already taken, its own included, and leaves the old letter's bit set. To
    // swap C and D, both volumes must give up their letters before either takes its new one.
    bool setLetter(char16_t letter) override
    {
        if (!takesLetters_ || (used_ & bit(letter)) != 0)
            return false;
        letter_ = letter;
        used_ |= bit(letter);
        return true;
    }
    // Succeeds even when takesLetters_ is false, so such a volume can lose its letter and not get
    // one back, as in the case expecting "-D".
    bool removeLetter() override
    {
        used_ &= ~bit(letter_);
        letter_ = 0;
        return true;
    }

private:
    static std::uint32_t bit(char16_t letter) { return 1u << (letter - u'A'); }
    char16_t letter_;
    bool takesLetters_;
    std::uint32_t& used_;
};

// An MBR MountedDevices value: a little-endian disk signature, 0x12345678, then a 64-bit offset.
// The partition number lands in the offset's second byte, so record(2) names offset 0x200.
std::vector<std::uint8_t> record(std::uint8_t partition)
{
    return {0x78, 0x56, 0x34, 0x12, 0, partition, 0, 0, 0, 0, 0, 0};
}

TEST(DriveLetterRevert, InstalledLettersFollowTheirPartitions)
{
    struct Volume {
        char16_t letter; // 0: none
        bool takesLetters;
    };
    struct Case {
        const char* what;
        std::vector<Volume> volumes;
        LetterMap running;
        LetterMap installed;
        std::uint32_t others;    // letters of volumes the revert does not see
        std::u16string expected; // each volume's letter afterwards, '-' for none
        bool result;
    };
    // In the second case the mask 1 << 2 keeps C taken. E's record(1) is D in the installed map.
    // F's record(3) is X there, but X stays with its own volume, so F gets the next free letter,
    // E, which the first volume gave up.
    const Case cases[] = {
        {"two partitions swap their letters",
         {{u'C', true}, {u'D', true}},
         {{u'C', record(1)}, {u'D', record(2)}},
         {{u'C', record(2)}, {u'D', record(1)}},
         0,
         u"DC",
         true},
        {"a letter the installed system does not know is renumbered from C, X stays",
         {{u'E', true}, {u'X', true}, {u'F', true}},
         {{u'E', record(1)}, {u'X', record(9)}, {u'F', record(3)}},
         {{u'D', record(1)}, {u'X', record(3)}},
         1u << (u'C' - u'A'),
         u"DXE",
         true},
        {"no running records: every volume but X takes the next free letter",
         {{u'G', true}, {0, true}, {u'X', true}},
         {},
         {{u'C', record(1)}},
         0,
         u"CDX",
         true},
        {"a volume that cannot take a letter back fails the revert",
         {{u'D', false}, {u'E', true}},
         {{u'D', record(1)}, {u'E', record(2)}},
         {{u'C', record(1)}, {u'D', record(2)}},
         0,
         u"-D",
         false},
        {"a volume that never had a letter may stay without one", {{0, false}, {u'D', true}}, {}, {}, 0, u"-C", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t used = c.others;
        std::vector<std::unique_ptr<FakeVolume>> volumes;
        std::vector<LetteredVolume*> seen;
        for (const Volume& v : c.volumes) {
            volumes.push_back(std::make_unique<FakeVolume>(v.letter, v.takesLetters, used));
            seen.push_back(volumes.back().get());
        }
        // The lambda reads the mask anew at each call, so letters given up or taken during the
        // revert show in the next answer.
        const bool result = OsDrives::revertDriveLetters(c.running, c.installed, seen, [&] { return used; });
        std::u16string letters;
        for (const auto& volume : volumes)
            letters.push_back(volume->letter() != 0 ? volume->letter() : u'-');
        EXPECT_EQ(letters, c.expected);
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
