// File-name patterns with the wildcards '*' and '?' over UCS-2 names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Utilities {

struct PatternItem {
    static constexpr int kAnyRun = 1;   // '*'
    static constexpr int kOneUnit = 2;  // '?'
    static constexpr int kLiteral = 3;  // text between wildcards

    int kind = kLiteral;
    std::u16string text; // empty for the wildcards
};

// A compiled pattern. There is no escape character and there are no
// character classes. A name matches when the whole name matches the whole
// pattern. Without the case flag, only A-Z and a-z compare equal to their
// other case.
class Glob {
public:
    Glob(const std::u16string& pattern, bool caseSensitive);
    ~Glob();

    Glob(const Glob&) = default;
    Glob& operator=(const Glob&) = default;

    // Replaces the items by those of the pattern.
    void fillPatterns(const std::u16string& pattern);

    // 0 when the name matches. Otherwise negative when the name falls short
    // of or sorts before what the pattern asks for at the first point of
    // failure, positive when it sorts after; so a caller walking names in
    // sorted order may stop at the first positive result.
    int matches(const std::u16string& name);

    static bool containsWildcard(const std::u16string& text);

    // False for the empty pattern and a single literal.
    bool isWildcardPattern() const;

    const std::vector<std::shared_ptr<const PatternItem>>& getItems() const noexcept { return items_; }
    bool isCaseSensitive() const noexcept { return caseSensitive_; }
    // Unit comparisons made by the last call of matches (diagnostics).
    std::uint64_t getLastMatchSteps() const noexcept { return steps_; }

private:
    int walkToEnd(const std::u16string& name);
    bool searchMatch(const std::u16string& name);
    int compareLiteral(const std::u16string& name, std::size_t from, const std::u16string& literal);
    bool unitsEqual(char16_t a, char16_t b) const;

    std::vector<std::shared_ptr<const PatternItem>> items_;
    bool caseSensitive_;
    std::u16string name_;
    std::size_t position_ = 0;
    // The pattern unit by unit, for the search: the wildcards as themselves.
    std::u16string units_;
    bool hasAnyRun_ = false;
    bool hasWildcard_ = false;
    std::uint64_t steps_ = 0;
};

} // namespace Tovra::Utilities
