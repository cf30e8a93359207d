// Every message raised or shown with arguments gets as many as its text's
// conversions need: the message tables and the calls of the helpers that
// format a message by its id are read from the sources and compared, so a
// call that passes fewer arguments than its text reads (the program would
// read past them) or more fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct Token {
    enum Kind { Word, String, Other } kind;
    std::string text; // a string's value, escapes kept as written
    int line;
};

// C++ tokens enough for the scan: words, string literals, single characters;
// comments, character literals and preprocessor lines are dropped.
std::vector<Token> tokens(const std::string& source)
{
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    bool lineStart = true;
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            while (i < source.size() && source[i] != '\n')
                i += source[i] == '\\' && i + 1 < source.size() ? 2 : 1;
            continue;
        }
        lineStart = false;
        if (source.compare(i, 2, "//") == 0) {
            while (i < source.size() && source[i] != '\n')
                ++i;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            for (std::size_t k = i; k < std::min(end, source.size()); ++k)
                line += source[k] == '\n';
            i = end == std::string::npos ? source.size() : end + 2;
            continue;
        }
        if (c == 'R' && source.compare(i, 2, "R\"") == 0) {
            const std::size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = source.find(close, open);
            out.push_back({Token::String, source.substr(open + 1, end - open - 1), line});
            for (std::size_t k = i; k < end; ++k)
                line += source[k] == '\n';
            i = end + close.size();
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t k = i + 1;
            while (k < source.size() && source[k] != c)
                k += source[k] == '\\' ? 2 : 1;
            if (c == '"')
                out.push_back({Token::String, source.substr(i + 1, k - i - 1), line});
            else
                out.push_back({Token::Other, "'", line});
            i = k + 1;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t k = i;
            while (k < source.size() && (std::isalnum(static_cast<unsigned char>(source[k])) || source[k] == '_'))
                ++k;
            out.push_back({Token::Word, source.substr(i, k - i), line});
            i = k;
            continue;
        }
        out.push_back({Token::Other, std::string(1, c), line});
        ++i;
    }
    return out;
}

// The arguments a printf format reads: one per conversion, one more for
// each '*' width or precision.
int argumentsRead(const std::string& format)
{
    int count = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0'", format[i]) != nullptr)
            ++i;
        while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '*' ||
                                     format[i] == '.')) {
            count += format[i] == '*';
            ++i;
        }
        while (i < format.size() && std::strchr("hlLqjzt", format[i]) != nullptr)
            ++i;
        if (format.compare(i, 3, "I64") == 0)
            i += 3;
        if (i < format.size() && std::strchr("diouxXeEfFgGaAcspn", format[i]) != nullptr)
            ++count;
    }
    return count;
}

struct Site {
    std::string where;
    std::string helper;
    std::vector<std::string> words; // of the id argument
    int given;
};

// Helpers that format a message by its id, and the index of the id among
// their arguments.
const std::map<std::string, int> kHelpers = {
    {"raiseSystemError", 0}, {"raiseUsageError", 0}, {"raiseUserAbort", 0},        {"raiseUserError", 0},
    {"RaiseOrShowError", 2}, {"ShowErrorMessage", 0}, {"showStatusMessageById", 0},
    // the image checks' own: a failed or refused check formatted by its id
    {"failedWith", 0},       {"refuse", 0},
};

class MessageSources {
public:
    void addTree(const fs::path& root)
    {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            add(text.str(), fs::relative(e.path(), root).string());
        }
    }
    void add(const std::string& source, const std::string& file) { scan(tokens(source), file); }

    // The calls whose message text is known and whose argument count is not
    // the one the text reads, one line each.
    std::string mismatches(int& compared) const
    {
        std::ostringstream wrong;
        compared = 0;
        for (const Site& site : sites) {
            const std::string* text = nullptr;
            std::string message;
            for (const std::string& word : site.words)
                if (const auto found = texts.find(word); found != texts.end()) {
                    text = &found->second;
                    message = word;
                }
            if (text == nullptr)
                continue; // an id held in a variable: its text is not known here
            ++compared;
            const int needed = argumentsRead(*text);
            if (needed != site.given)
                wrong << site.where << ": " << site.helper << "(" << message << ") with " << site.given
                      << " argument(s); \"" << *text << "\" reads " << needed << "\n";
        }
        return wrong.str();
    }

    std::map<std::string, std::string> texts; // message name -> text as written
    std::vector<Site> sites;

private:
    void scan(const std::vector<Token>& t, const std::string& file)
    {
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            // A table row: {"NAME", id, "text" "text"...}
            if (t[i].text == "{" && t[i].kind == Token::Other && t[i + 1].kind == Token::String && i + 3 < t.size() &&
                t[i + 2].text == ",") {
                std::size_t k = i + 3;
                while (k < t.size() && t[k].text != "," && t[k].text != "}")
                    ++k;
                if (k + 1 < t.size() && t[k].text == "," && t[k + 1].kind == Token::String) {
                    std::string text;
                    for (++k; k < t.size() && t[k].kind == Token::String; ++k)
                        text += t[k].text;
                    if (k < t.size() && t[k].text == "}")
                        texts.emplace(t[i + 1].text, text);
                }
            }
            const auto helper = kHelpers.find(t[i].text);
            if (t[i].kind != Token::Word || helper == kHelpers.end() || t[i + 1].text != "(")
                continue;
            if (i > 0 && (t[i - 1].text == "void" || t[i - 1].text == "::" || t[i - 1].text == ":"))
                continue; // a declaration or a definition
            std::vector<std::vector<const Token*>> arguments(1);
            int depth = 0;
            std::size_t k = i + 1;
            for (; k < t.size(); ++k) {
                const std::string& s = t[k].text;
                if (t[k].kind == Token::Other && (s == "(" || s == "[" || s == "{"))
                    ++depth;
                if (t[k].kind == Token::Other && (s == ")" || s == "]" || s == "}") && --depth == 0)
                    break;
                if (depth == 1 && t[k].kind == Token::Other && s == ",")
                    arguments.emplace_back();
                else if (k > i + 1)
                    arguments.back().push_back(&t[k]);
            }
            if (static_cast<int>(arguments.size()) <= helper->second)
                continue;
            std::vector<std::string> words;
            for (const Token* a : arguments[static_cast<std::size_t>(helper->second)])
                if (a->kind == Token::Word)
                    words.push_back(a->text);
            sites.push_back({file + ":" + std::to_string(t[i].line), helper->first, words,
                             static_cast<int>(arguments.size()) - helper->second - 1});
        }
    }
};

fs::path sourceRoot()
{
    const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
    return root != nullptr ? fs::path(root) / "src" : fs::path();
}

TEST(MessageArguments, EveryRaiseOrShowPassesTheArgumentsItsTextReads)
{
    const fs::path root = sourceRoot();
    if (root.empty() || !fs::is_directory(root))
        GTEST_SKIP() << "TOVRA_TEST_SOURCE_DIR does not name the source tree";
    MessageSources sources;
    sources.addTree(root);
    ASSERT_FALSE(sources.texts.empty());
    int compared = 0;
    EXPECT_EQ(sources.mismatches(compared), "");
    EXPECT_GT(compared, 0);
}

// The scan itself: the conversions it counts, and the calls it finds and
// judges in a source made for it.
TEST(MessageArguments, TheScanCountsConversionsAndFindsCalls)
{
    struct Case {
        const char* format;
        int read;
    } const cases[] = {
        {"Cannot create image file %s\n%s", 2}, {"100%% done", 0}, {"%-10lu %*s%c", 4},
        {"%I64u bytes at %08llx", 2},           {"%.*s", 2},        {"no conversion", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(argumentsRead(c.format), c.read) << c.format;

    MessageSources sources;
    sources.add("const StringTableEntry k[] = {\n"
                "    {\"ERROR_TWO\", 0x1B0001, \"Cannot create %s\\n\"\n     \"%s\"},\n"
                "    {\"ERROR_NONE\", 0x1B0002, \"Done\"},\n};\n",
                "table.cpp");
    sources.add("void f()\n{\n"
                "    raiseSystemError(static_cast<int>(ERROR_TWO), name(a, b).c_str());\n"
                "    // raiseUsageError(ERROR_NONE, x)\n"
                "    RaiseOrShowError(flag, 3, ERROR_NONE);\n"
                "    ShowErrorMessage(ERROR_TWO, \"a, b\", text.c_str());\n"
                "    raiseUserError(id, x);\n}\n",
                "calls.cpp");
    int compared = 0;
    EXPECT_EQ(sources.mismatches(compared),
              "calls.cpp:3: raiseSystemError(ERROR_TWO) with 1 argument(s); \"Cannot create %s\\n%s\" reads 2\n");
    EXPECT_EQ(compared, 3);
}

} // namespace
} // namespace Tovra::Testing
