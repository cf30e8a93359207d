// Wide-character text streams over a UCS2BinaryStreamTranslator: standard
// stream code (getline, formatted output) reads and writes a text file in any
// encoding the translators know. Nothing is buffered: every character goes
// through the translator. Positions are the translator's byte offsets from
// the start of the text. With translateNewlines a CR LF pair reads as one LF
// and an LF is written as CR LF.
#pragma once

#include "Utilities/Text/UCS2BinaryStreamTranslator.h"

#include <cstdint>
#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace Tovra::ExtLib {

// The translator type needs readChar(char16_t&), writeChar(char16_t),
// getPosition(), setPosition(std::uint64_t) and getLength().
template <class Translator, class Char, class Traits = std::char_traits<Char>>
class iostream_text_streambuf : public std::basic_streambuf<Char, Traits> {
public:
    using int_type = typename Traits::int_type;
    using pos_type = typename Traits::pos_type;
    using off_type = typename Traits::off_type;

    // Neither setg nor setp is called, so the get and put areas stay empty and the base class has
    // to go through the virtual functions below for each character.
    iostream_text_streambuf(Char cr, Char lf, std::shared_ptr<Translator> translator, bool translateNewlines)
        : translator_(std::move(translator)), translateNewlines_(translateNewlines), cr_(cr), lf_(lf)
    {
    }
    ~iostream_text_streambuf() override = default;

protected:
    // Writing moves the translator, which makes a put-back character or a saved position stale,
    // hence the forget first. An eof argument writes nothing and reports success. With newline
    // translation, "a" and LF go out as a, CR, LF; if the CR fails, the LF is not tried.
    int_type overflow(int_type c) override
    {
        forget();
        if (Traits::eq_int_type(c, Traits::eof()))
            return Traits::not_eof(c);
        const Char ch = Traits::to_char_type(c);
        if (translateNewlines_ && Traits::eq(ch, lf_) && !put(cr_))
            return Traits::eof();
        if (!put(ch))
            return Traits::eof();
        return c;
    }

    // An eof argument is an unget: it returns the translator to where the last uflow began, one
    // step only. A real character is kept in a one-place slot and the translator does not move.
    // Setting the slot clears the saved position, so the two are never valid together.
    int_type pbackfail(int_type c) override
    {
        if (Traits::eq_int_type(c, Traits::eof())) {
            if (!havePosition_)
                return Traits::eof();
            translator_->setPosition(savedPosition_);
            havePosition_ = false;
            return Traits::not_eof(c);
        }
        havePutBack_ = true;
        putBack_ = c;
        havePosition_ = false;
        return c;
    }

    // Peeks by reading and then restoring the position, which also undoes the second unit of a CR
    // LF pair and a read that hit the end.
    int_type underflow() override
    {
        if (havePutBack_)
            return putBack_;
        const std::uint64_t position = translator_->getPosition();
        const int_type c = readTranslated();
        translator_->setPosition(position);
        return c;
    }

    // Must be overridden along with underflow, because the base version takes the character from a
    // get area that does not exist here. The position is saved before the read: if CR is at byte 2
    // and LF at byte 4, the pair reads as one LF, the translator ends at 6, and an unget goes back
    // to 2.
    int_type uflow() override
    {
        if (havePutBack_) {
            havePutBack_ = false;
            return putBack_;
        }
        savedPosition_ = translator_->getPosition();
        havePosition_ = true;
        return readTranslated();
    }

    // From the end the offset counts back from the data's length.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override
    {
        forget();
        std::int64_t target = 0;
        if (direction == std::ios_base::cur) {
            target = static_cast<std::int64_t>(translator_->getPosition()) + static_cast<std::int64_t>(offset);
        } else if (direction == std::ios_base::end) {
            // With a length of 100, an offset of 10 leads to 90, while 101 is refused as lying
            // before the start.
            const auto length = static_cast<std::int64_t>(translator_->getLength());
            if (length < static_cast<std::int64_t>(offset))
                return pos_type(off_type(-1));
            target = length - static_cast<std::int64_t>(offset);
        } else {
            target = static_cast<std::int64_t>(offset);
        }
        if (target < 0)
            return pos_type(off_type(-1));
        return seekpos(pos_type(off_type(target)), which);
    }

    // The open mode is ignored because reading and writing share the translator's one position.
    // The result is read back from the translator, so it tells where the seek ended.
    pos_type seekpos(pos_type position, std::ios_base::openmode = std::ios_base::in | std::ios_base::out) override
    {
        forget();
        const auto offset = static_cast<std::int64_t>(off_type(position));
        if (offset < 0)
            return pos_type(off_type(-1));
        translator_->setPosition(static_cast<std::uint64_t>(offset));
        return pos_type(off_type(translator_->getPosition()));
    }

private:
    void forget()
    {
        havePutBack_ = false;
        havePosition_ = false;
    }

    bool get(Char& ch)
    {
        char16_t unit = 0;
        if (!translator_->readChar(unit))
            return false;
        ch = static_cast<Char>(unit);
        return true;
    }

    // Only 16 bits are passed on. Where wchar_t has 32 bits, a character above 0xFFFF must arrive
    // as two surrogates, just as get delivers it in two reads.
    bool put(Char ch) { return translator_->writeChar(static_cast<char16_t>(ch)); }

    // A CR needs one unit of lookahead. If no LF follows, or the text ends, the position returns
    // to just after the CR, so CR CR LF reads as a CR and then an LF.
    int_type readTranslated()
    {
        Char c{};
        if (!get(c))
            return Traits::eof();
        if (translateNewlines_ && Traits::eq(c, cr_)) {
            const std::uint64_t afterCr = translator_->getPosition();
            Char next{};
            if (get(next) && Traits::eq(next, lf_))
                return Traits::to_int_type(lf_);
            translator_->setPosition(afterCr);
        }
        return Traits::to_int_type(c);
    }

    // Holds the only read and write position, so streams that share a translator move each other.
    std::shared_ptr<Translator> translator_;
    bool translateNewlines_;
    bool havePutBack_ = false;
    int_type putBack_ = Traits::eof();
    bool havePosition_ = false;
    // Meaningful only while havePosition_ is set.
    std::uint64_t savedPosition_ = 0;
    Char cr_;
    Char lf_;
};

// Uses the global locale at the time of the call; a character type for which it has no ctype facet
// throws std::bad_cast.
template <class Char>
Char widened(char c)
{
    return std::use_facet<std::ctype<Char>>(std::locale()).widen(c);
}

template <class Translator, class Char, class Traits = std::char_traits<Char>>
class basic_text_istream : public std::basic_istream<Char, Traits> {
public:
    basic_text_istream(std::shared_ptr<Translator> translator, bool translateNewlines)
        : std::basic_istream<Char, Traits>(nullptr),
          buffer_(widened<Char>('\r'), widened<Char>('\n'), std::move(translator), translateNewlines)
    {
        // The base is constructed before buffer_ exists, so it starts with a null buffer and
        // badbit set; init attaches the buffer and clears that state.
        this->init(&buffer_);
    }
    ~basic_text_istream() override = default;

private:
    iostream_text_streambuf<Translator, Char, Traits> buffer_;
};

template <class Translator, class Char, class Traits = std::char_traits<Char>>
class basic_text_ostream : public std::basic_ostream<Char, Traits> {
public:
    basic_text_ostream(std::shared_ptr<Translator> translator, bool translateNewlines)
        : std::basic_ostream<Char, Traits>(nullptr),
          buffer_(widened<Char>('\r'), widened<Char>('\n'), std::move(translator), translateNewlines)
    {
        // Same two-step setup as in the input stream. Since sync is not overridden, a flush on
        // this stream succeeds without reaching the translator.
        this->init(&buffer_);
    }
    ~basic_text_ostream() override = default;

private:
    iostream_text_streambuf<Translator, Char, Traits> buffer_;
};

} // namespace Tovra::ExtLib

namespace Tovra::Utilities {

class UCS2BinaryStreamTextIstream
    : public ExtLib::basic_text_istream<UCS2BinaryStreamTranslator, wchar_t, std::char_traits<wchar_t>> {
public:
    UCS2BinaryStreamTextIstream(std::shared_ptr<UCS2BinaryStreamTranslator> translator, bool translateNewlines)
        : basic_text_istream(std::move(translator), translateNewlines)
    {
    }
};

class UCS2BinaryStreamTextOstream
    : public ExtLib::basic_text_ostream<UCS2BinaryStreamTranslator, wchar_t, std::char_traits<wchar_t>> {
public:
    UCS2BinaryStreamTextOstream(std::shared_ptr<UCS2BinaryStreamTranslator> translator, bool translateNewlines)
        : basic_text_ostream(std::move(translator), translateNewlines)
    {
    }
};

} // namespace Tovra::Utilities
