#include "Utilities/Codecs/Glob.h"

#include "Core/Trace.h"

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "Glob";

char16_t foldAscii(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

} // namespace

Glob::Glob(const std::u16string& pattern, bool caseSensitive)
    : caseSensitive_(caseSensitive)
{
    Core::TraceScope scope(kClassName, "Constructor");
    fillPatterns(pattern);
}

Glob::~Glob() = default;

void Glob::fillPatterns(const std::u16string& pattern)
{
    Core::TraceScope scope(kClassName, "fillPatterns");
    items_.clear();
    units_ = pattern;
    hasAnyRun_ = false;
    hasWildcard_ = false;
    position_ = 0;
    while (position_ < pattern.size()) {
        auto item = std::make_shared<PatternItem>();
        const char16_t unit = pattern[position_];
        if (unit == u'*' || unit == u'?') {
            item->kind = unit == u'*' ? PatternItem::kAnyRun : PatternItem::kOneUnit;
            hasAnyRun_ = hasAnyRun_ || unit == u'*';
            hasWildcard_ = true;
            ++position_;
        } else {
            const std::size_t end = pattern.find_first_of(u"*?", position_);
            const std::size_t stop = end == std::u16string::npos ? pattern.size() : end;
            item->kind = PatternItem::kLiteral;
            item->text = pattern.substr(position_, stop - position_);
            position_ = stop;
        }
        items_.push_back(std::move(item));
    }
}

bool Glob::unitsEqual(char16_t a, char16_t b) const
{
    return caseSensitive_ ? a == b : foldAscii(a) == foldAscii(b);
}

// Compares at most literal.size() units of the name from `from` with the literal.
int Glob::compareLiteral(const std::u16string& name, std::size_t from, const std::u16string& literal)
{
    const std::size_t available = from < name.size() ? name.size() - from : 0;
    const std::size_t k = literal.size();
    for (std::size_t i = 0; i < k; ++i) {
        ++steps_;
        if (i >= available) {
            // The name ended first.
            return caseSensitive_ ? -1 : -static_cast<int>(foldAscii(literal[i]));
        }
        const char16_t n = name[from + i];
        const char16_t l = literal[i];
        if (caseSensitive_) {
            if (n != l)
                return n < l ? -1 : 1;
        } else {
            const int diff = static_cast<int>(foldAscii(n)) - static_cast<int>(foldAscii(l));
            if (diff != 0)
                return diff;
        }
    }
    return 0;
}

// Follows the items once, every '*' taking the rest of the name. Before the
// first '*' this is the only way the pattern can go, after it the result of
// the last (longest) attempt: the result of a failed match.
int Glob::walkToEnd(const std::u16string& name)
{
    std::size_t c = 0;
    for (const auto& item : items_) {
        ++steps_;
        switch (item->kind) {
        case PatternItem::kAnyRun:
            c = name.size();
            break;
        case PatternItem::kOneUnit:
            if (c >= name.size())
                return -1;
            ++c;
            break;
        default: {
            const int r = compareLiteral(name, c, item->text);
            if (r != 0)
                return r;
            c += item->text.size();
            break;
        }
        }
    }
    if (c == name.size())
        return 0;
    // Units left over: a plain name sorts after the only name it accepts; with
    // a '?' a later name may still match, so the caller must go on.
    return hasWildcard_ ? -1 : 1;
}

// Whether the whole name matches, in O(name x pattern) at worst: on a
// mismatch only the most recent '*' takes one more unit.
bool Glob::searchMatch(const std::u16string& name)
{
    const std::size_t n = name.size();
    const std::size_t p = units_.size();
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t starJ = std::u16string::npos;
    std::size_t starI = 0;
    while (i < n) {
        ++steps_;
        if (j < p && units_[j] == u'*') {
            starJ = j++;
            starI = i;
        } else if (j < p && (units_[j] == u'?' || unitsEqual(name[i], units_[j]))) {
            ++i;
            ++j;
        } else if (starJ != std::u16string::npos) {
            j = starJ + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (j < p && units_[j] == u'*')
        ++j;
    return j == p;
}

int Glob::matches(const std::u16string& name)
{
    Core::TraceScope scope(kClassName, "matches");
    name_ = name;
    steps_ = 0;
    const int r = walkToEnd(name_);
    if (r == 0 || !hasAnyRun_)
        return r;
    return searchMatch(name_) ? 0 : r;
}

bool Glob::containsWildcard(const std::u16string& text)
{
    Core::TraceScope scope(kClassName, "containsWildcard");
    return text.find_first_of(u"*?") != std::u16string::npos;
}

bool Glob::isWildcardPattern() const
{
    if (items_.empty())
        return false;
    return !(items_.size() == 1 && items_.front()->kind == PatternItem::kLiteral);
}

} // namespace Tovra::Utilities
