// The core output file stream. The text before a ';' in the name is the
// path; "con:" or "CON:" is the standard output, "nul:" or "NUL:" discards
// everything, any other path is a file opened in the mode asked for (out with
// trunc empties or creates it, out with app writes every byte at its end).
#pragma once

#include <fstream>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>

namespace Tovra::Core {

// A stream buffer that takes every character and keeps none.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_nullbuf : public std::basic_streambuf<CharT, Traits> {
protected:
    typename Traits::int_type overflow(typename Traits::int_type c) override { return Traits::not_eof(c); }
    std::streamsize xsputn(const CharT*, std::streamsize n) override { return n; }
};

template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_ofilestream : public std::basic_ostream<CharT, Traits> {
public:
    basic_ofilestream() : std::basic_ostream<CharT, Traits>(nullptr) { this->rdbuf(&file_); }
    basic_ofilestream(const std::string& name, std::ios_base::openmode mode) : basic_ofilestream()
    {
        open(name, mode);
    }
    basic_ofilestream(const basic_ofilestream&) = delete;
    basic_ofilestream& operator=(const basic_ofilestream&) = delete;
    ~basic_ofilestream() override { close(); }

    // Closes what is open first. Success clears the state; failure sets
    // failbit and leaves the stream closed.
    void open(const std::string& name, std::ios_base::openmode mode)
    {
        close();
        const std::string path = name.substr(0, name.find(';'));
        if (path == "con:" || path == "CON:") {
            target_ = Target::console;
            this->rdbuf(consoleBuffer());
        } else if (path == "nul:" || path == "NUL:") {
            target_ = Target::null;
            this->rdbuf(&null_);
        } else if (file_.open(path, mode | std::ios_base::out) != nullptr) {
            target_ = Target::file;
            this->rdbuf(&file_);
        } else {
            this->setstate(std::ios_base::failbit);
            return;
        }
        this->clear();
    }

    bool is_open() const noexcept { return target_ != Target::none; }

    // Flushes and closes; a failing flush or close sets failbit. Later
    // writes fail until the next open.
    void close()
    {
        if (target_ == Target::none)
            return;
        if (target_ == Target::file) {
            if (file_.close() == nullptr)
                this->setstate(std::ios_base::failbit);
        } else {
            this->flush();
        }
        target_ = Target::none;
        const std::ios_base::iostate state = this->rdstate();
        this->rdbuf(&file_);
        this->clear(state);
    }

private:
    enum class Target { none, console, null, file };

    static std::basic_streambuf<CharT, Traits>* consoleBuffer()
    {
        if constexpr (std::is_same_v<CharT, wchar_t>)
            return std::wcout.rdbuf();
        else
            return std::cout.rdbuf();
    }

    std::basic_filebuf<CharT, Traits> file_;
    basic_nullbuf<CharT, Traits> null_;
    Target target_ = Target::none;
};

using ofilestream = basic_ofilestream<char>;

} // namespace Tovra::Core
