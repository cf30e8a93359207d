// Parsing helpers for the reader's tests: a tree written as compact text,
// and the message and line of a refused document.
#pragma once

#include "Core/Ucs2.h"
#include "XmlReader/Node.h"
#include "XmlReader/Parser.h"
#include "XmlReader/XmlError.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace XmlTest {

// Elements as name{attr=value,...}(children), text as "quoted", siblings
// separated by spaces.
inline std::string shape(const std::shared_ptr<Tovra::Xml::Node>& first)
{
    std::string out;
    for (auto node = first; node; node = node->mNext) {
        if (!out.empty())
            out += ' ';
        if (!node->getText().empty() || node->getName().empty()) {
            out += '"' + Tovra::ExtLib::ucs2ToUtf8(node->getText()) + '"';
            continue;
        }
        out += Tovra::ExtLib::ucs2ToUtf8(node->getName());
        if (node->getAttributes()) {
            out += '{';
            for (auto a = node->getAttributes(); a; a = a->next) {
                out += Tovra::ExtLib::ucs2ToUtf8(a->name) + '=' + Tovra::ExtLib::ucs2ToUtf8(a->value);
                if (a->next)
                    out += ',';
            }
            out += '}';
        }
        if (node->getChildren())
            out += '(' + shape(node->getChildren()) + ')';
    }
    return out;
}

struct Outcome {
    bool ok = false;
    std::string result; // the shape, or the error's message
    int line = 0;
};

inline Outcome parseBytes(const std::string& bytes, bool document, const std::filesystem::path* folder = nullptr)
{
    Outcome outcome;
    auto begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto translator = Tovra::Xml::makeTranslator(begin, begin + bytes.size());
    std::unique_ptr<Tovra::Xml::Parser> parser =
        folder ? std::make_unique<Tovra::Xml::Parser>(*folder) : std::make_unique<Tovra::Xml::Parser>();
    std::shared_ptr<Tovra::Xml::Node> nodes;
    try {
        if (document)
            parser->parseDocument(nodes, translator);
        else
            parser->parseFragment(nodes, translator);
        outcome.ok = true;
        outcome.result = shape(nodes);
    } catch (const Tovra::Xml::Reader::XmlError& e) {
        outcome.result = e.getMessage();
        outcome.line = e.getLine();
    }
    return outcome;
}

// A fresh folder below the temporary directory, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "xmlreader-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path path_;
};

// Runs a shell command; its exit status, -1 when it could not run.
int run(const std::string& command);
bool haveTool(const char* name);

} // namespace XmlTest
