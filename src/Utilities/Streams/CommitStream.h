// An output text stream that hands every completed line to the system: the
// file is opened in append mode at the first character of a line and closed
// at its line feed, so what a crash leaves ends with the last whole line.
#pragma once

#include "Core/OFileStream.h"

#include <ios>
#include <ostream>
#include <streambuf>
#include <string>

namespace Tovra::ExtLib {

// Sets up no put area: every character reaches overflow.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class commit_streambuf : public std::basic_streambuf<CharT, Traits> {
public:
    using int_type = typename Traits::int_type;

    commit_streambuf() = default;
    ~commit_streambuf() override = default;

    // No file operation happens until a character is written.
    void open(const std::string& name)
    {
        if (file_.is_open())
            file_.close();
        name_ = name;
    }

    // Later writes fail until open gives a new name.
    void close()
    {
        if (file_.is_open())
            file_.close();
        name_.clear();
    }

    const std::string& name() const noexcept { return name_; }
    bool isFileOpen() const noexcept { return file_.is_open(); }

protected:
    int_type overflow(int_type c) override
    {
        if (name_.empty())
            return Traits::eof();
        if (Traits::eq_int_type(c, Traits::eof())) {
            if (file_.is_open())
                file_.close();
            return 0;
        }
        if (!file_.is_open())
            file_.open(name_.c_str(), std::ios_base::out | std::ios_base::app);
        const CharT ch = Traits::to_char_type(c);
        file_.put(ch);
        if (!file_.good())
            return Traits::eof();
        if (Traits::eq(ch, CharT('\n'))) {
            file_.close();
            // The line is only committed once the close has written it.
            if (!file_.good())
                return Traits::eof();
        }
        return c;
    }

private:
    std::string name_;
    Core::basic_ofilestream<CharT, Traits> file_;
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_commitstream : public std::basic_ostream<CharT, Traits> {
public:
    explicit basic_commitstream(const std::string& name) : std::basic_ostream<CharT, Traits>(nullptr)
    {
        this->init(&buffer_);
        buffer_.open(name);
    }
    basic_commitstream(const basic_commitstream&) = delete;
    basic_commitstream& operator=(const basic_commitstream&) = delete;
    ~basic_commitstream() override = default;

    void open(const std::string& name) { buffer_.open(name); }
    void close() { buffer_.close(); }

    commit_streambuf<CharT, Traits>* rdbuf() noexcept { return &buffer_; }

private:
    commit_streambuf<CharT, Traits> buffer_;
};

using commitstream = basic_commitstream<char>;

} // namespace Tovra::ExtLib
