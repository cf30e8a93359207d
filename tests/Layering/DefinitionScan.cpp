/*
 * Finds definitions that sit on a higher floor than the headers declaring them, working on text
 * alone without a compiler. Each file is first stripped of comments, literals and directives, then
 * cut into statements at braces and semicolons, with a stack of scopes telling namespaces, classes
 * and bodies apart. The class, function and definition names of all files are then joined: a
 * definition matches a declaration only in a file that its own file reaches through quoted
 * includes. The floors come in last, through the callback given to the constructor. Results are
 * not kept, so each call reads the tree again.
 */
#include "DefinitionScan.h"

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace Layering {

namespace {

bool isWordChar(char c)
{
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isSourceFile(const fs::path& file)
{
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".inl", ".ipp", ".c", ".cc", ".cpp"};
    return kExtensions.count(file.extension().string()) != 0;
}

// Decides whether free function declarations are collected from a file; classes are collected from
// every file.
bool isHeader(const std::string& file)
{
    const std::string extension = fs::path(file).extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".inl" || extension == ".ipp";
}

// A file's text without comments, literals (each kept as an empty pair of
// quotes) and preprocessor lines, its line breaks kept; and its quoted
// includes.
struct Stripped {
    std::string text;
    std::vector<std::string> includes;
};

// Makes one pass in which each branch consumes a whole construct and continues. The line breaks
// inside a construct are still written out, so that scanFile can number lines by counting them.
Stripped strip(const std::string& source)
{
    Stripped out;
    out.text.reserve(source.size());
    // True until the line shows something other than white space, so a '#' further along is not
    // taken for a directive.
    bool lineStart = true;
    for (std::size_t at = 0; at < source.size();) {
        const char c = source[at];
        if (c == '\n') {
            out.text += '\n';
            lineStart = true;
            ++at;
            continue;
        }
        if (lineStart && c == '#') {
            // A directive, with its continuation lines.
            std::string directive;
            while (at < source.size() && source[at] != '\n') {
                // A continued line is joined to the directive, while its line break still goes to
                // the text to keep the numbering.
                if (source[at] == '\\' && at + 1 < source.size() && source[at + 1] == '\n') {
                    out.text += '\n';
                    at += 2;
                    continue;
                }
                directive += source[at++];
            }
            // Dropping the '#' and reading a word accepts "#  include" as well.
            std::istringstream words(directive.substr(1));
            std::string keyword;
            words >> keyword;
            if (keyword == "include") {
                const std::size_t open = directive.find('"');
                // With no quote at all, as in an include with angle brackets, close becomes npos
                // too and nothing is recorded.
                const std::size_t close = open == std::string::npos ? open : directive.find('"', open + 1);
                if (close != std::string::npos)
                    out.includes.push_back(directive.substr(open + 1, close - open - 1));
            }
            // The line break that ended the directive is still unread; the top of the loop writes
            // it and starts a new line.
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            lineStart = false;
        if (c == '/' && at + 1 < source.size() && source[at + 1] == '/') {
            while (at < source.size() && source[at] != '\n')
                ++at;
            continue;
        }
        if (c == '/' && at + 1 < source.size() && source[at + 1] == '*') {
            at += 2;
            while (at < source.size() && !(source[at] == '*' && at + 1 < source.size() && source[at + 1] == '/')) {
                if (source[at] == '\n')
                    out.text += '\n';
                ++at;
            }
            at += 2;
            out.text += ' ';
            continue;
        }
        // Tested before ordinary literals, because a raw one may hold quotes and backslashes that
        // mean nothing there. The R must not be the end of a longer word.
        if (c == 'R' && at + 1 < source.size() && source[at + 1] == '"' && (at == 0 || !isWordChar(source[at - 1]))) {
            // A raw literal: R"delimiter( ... )delimiter".
            const std::size_t open = source.find('(', at + 2);
            if (open != std::string::npos) {
                // For R"x(a)b)x" the delimiter is "x" and the end to look for is )x", so the first
                // parenthesis inside does not close it.
                const std::string end = ")" + source.substr(at + 2, open - at - 2) + "\"";
                const std::size_t close = source.find(end, open);
                const std::size_t stop = close == std::string::npos ? source.size() : close + end.size();
                for (std::size_t i = at; i < stop; ++i)
                    if (source[i] == '\n')
                        out.text += '\n';
                out.text += "\"\"";
                at = stop;
                continue;
            }
        }
        // In 1'000 or 0xFF'00 the quote follows a hexadecimal digit and is copied as an ordinary
        // character.
        if (c == '"' || (c == '\'' && !(at > 0 && std::isxdigit(static_cast<unsigned char>(source[at - 1]))))) {
            // A literal; a quote after a digit separates digits.
            ++at;
            while (at < source.size() && source[at] != c && source[at] != '\n') {
                // Steps over the escaped character too, so that \" does not end the literal.
                if (source[at] == '\\')
                    ++at;
                ++at;
            }
            ++at;
            // The empty pair still marks where a literal stood: extern "C" becomes extern "",
            // which scanFile looks for.
            out.text += c;
            out.text += c;
            continue;
        }
        out.text += c;
        ++at;
    }
    return out;
}

std::string trimmed(const std::string& text)
{
    // Text that is blank throughout gives an empty string, which also keeps npos out of the
    // arithmetic below.
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

bool startsWithWord(const std::string& text, const std::string& word)
{
    // The character after the word must not continue it: "static_assert" does not start with the
    // word "static".
    return text.compare(0, word.size(), word) == 0 && (text.size() == word.size() || !isWordChar(text[word.size()]));
}

bool hasWord(const std::string& text, const std::string& word)
{
    // Goes on after a hit inside a longer word, so "nonstatic static" still has the word "static".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !isWordChar(text[at - 1])) &&
            (at + word.size() >= text.size() || !isWordChar(text[at + word.size()])))
            return true;
    return false;
}

// The text after a leading "template <...>" (repeated).
std::string withoutTemplateHead(std::string text)
{
    // Member templates of class templates have two heads: "template <class T> template <class U>
    // void A<T>::f(U)" leaves "void A<T>::f(U)".
    while (startsWithWord(text, "template")) {
        std::size_t at = text.find('<');
        if (at == std::string::npos)
            return text;
        // Depth finds the matching '>' where a parameter is itself a template.
        int depth = 0;
        for (; at < text.size(); ++at) {
            if (text[at] == '<')
                ++depth;
            else if (text[at] == '>' && --depth == 0)
                break;
        }
        // When no '>' matches, at + 1 lies past the end, where substr would throw; the minimum
        // gives an empty text instead and ends the loop.
        text = trimmed(text.substr(std::min(at + 1, text.size())));
    }
    return text;
}

// Holds for a word with at least one letter and no lower case one: TEST_F passes, "_1" and the
// empty word do not.
bool isMacroName(const std::string& word)
{
    bool letter = false;
    for (char c : word) {
        if (std::islower(static_cast<unsigned char>(c)))
            return false;
        letter = letter || std::isalpha(static_cast<unsigned char>(c));
    }
    return letter;
}

// The name a class head opens ("class X : ..."), or empty.
std::string classHeadName(const std::string& head)
{
    std::istringstream words(head);
    std::string keyword;
    words >> keyword;
    // An "enum class" begins with "enum", so it is not taken for a class.
    if (keyword != "class" && keyword != "struct" && keyword != "union")
        return {};
    std::string rest;
    std::getline(words, rest);
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at])))
            ++at;
        if (rest.compare(at, 2, "[[") == 0) {
            const std::size_t end = rest.find("]]", at);
            at = end == std::string::npos ? rest.size() : end + 2;
            continue;
        }
        std::size_t end = at;
        while (end < rest.size() && isWordChar(rest[end]))
            ++end;
        const std::string word = rest.substr(at, end - at);
        // Reached with no word for a head such as "struct : Base", which opens a class without a
        // name.
        if (word.empty())
            return {};
        if (rest.compare(end, 2, "::") == 0) {
            // "class Outer::Inner": the last of the name.
            at = end + 2;
            continue;
        }
        // Skips what may stand between the keyword and the name, with its arguments: "class
        // EXPORT_API Widget : public Base" gives "Widget".
        if (word == "alignas" || isMacroName(word)) {
            at = end;
            if (at < rest.size() && rest[at] == '(') {
                const std::size_t close = rest.find(')', at);
                at = close == std::string::npos ? rest.size() : close + 1;
            }
            continue;
        }
        return word;
    }
    return {};
}

// The first '(' of a statement outside template arguments.
std::size_t firstParenthesis(const std::string& text)
{
    // In "std::function<void(int)> make(int x)" the parenthesis after void lies at depth 1, so the
    // one after make is returned. A '>' at depth 0, as in "->", is ignored and cannot make the
    // depth negative.
    int angles = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<')
            ++angles;
        else if (text[at] == '>' && angles > 0)
            --angles;
        else if (text[at] == '(' && angles == 0)
            return at;
    }
    return std::string::npos;
}

// The qualified name before the parenthesis at open ("A::B<T>::~B"), as
// its parts, template arguments left out; empty when none.
std::vector<std::string> nameBefore(const std::string& text, std::size_t open)
{
    // Reads backwards from the parenthesis, one part per turn, for as long as "::" stands before
    // the part. "void A::B<T>::~B(" gives "~B", then "B" with <T> skipped, then "A", and stops at
    // the space after void.
    std::vector<std::string> parts;
    std::size_t at = open;
    while (true) {
        while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])))
            --at;
        if (at > 0 && text[at - 1] == '>') {
            int depth = 0;
            while (at > 0) {
                --at;
                if (text[at] == '>')
                    ++depth;
                else if (text[at] == '<' && --depth == 0)
                    break;
            }
            while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])))
                --at;
        }
        const std::size_t end = at;
        while (at > 0 && isWordChar(text[at - 1]))
            --at;
        // No word stands here, so the parenthesis has no plain name before it; callers take the
        // empty list as no match.
        if (at == end)
            return {};
        std::string part = text.substr(at, end - at);
        if (at > 0 && text[at - 1] == '~') {
            --at;
            part = "~" + part;
        }
        // Parts are found last to first, so each goes in at the front.
        parts.insert(parts.begin(), part);
        std::size_t before = at;
        while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1])))
            --before;
        // Checking for fewer than two characters first keeps before - 2 from wrapping around.
        if (before < 2 || text.compare(before - 2, 2, "::") != 0)
            return parts;
        at = before - 2;
    }
}

// The parameters between the parenthesis at open and its match.
int parameterCount(const std::string& text, std::size_t open)
{
    // Only commas at depth 1 separate parameters: in "(std::map<int, int> m, int n)" the first
    // comma lies at depth 2, so the count is 2.
    int depth = 0;
    int commas = 0;
    std::string inside;
    for (std::size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '(' || c == '<' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == '>' || c == ']' || c == '}')
            --depth;
        // Leaves before the closing parenthesis is added, so inside holds just the parameters.
        if (depth == 0)
            break;
        if (depth == 1 && c == ',')
            ++commas;
        if (at > open)
            inside += c;
    }
    inside = trimmed(inside);
    // Both "()" and "(void)" count as no parameters.
    return inside.empty() || inside == "void" ? 0 : commas + 1;
}

// Joins the first count parts. While the name is still empty no "::" is added, so an empty
// namespace followed by "f" gives "f" and not "::f".
std::string joinedName(const std::vector<std::string>& parts, std::size_t count)
{
    std::string name;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i)
        name += (name.empty() ? "" : "::") + parts[i];
    return name;
}

struct Declaration {
    std::string file;
    // Stays 0 for a class, which is matched by name alone.
    int parameters = 0;
};

struct Definition {
    // Counted from 1, the line where the statement begins; with the return type on a line of its
    // own, it is that line.
    int line = 0;
    std::vector<std::string> name;  // as written before the parenthesis
    std::string enclosingNamespace; // "A::B"
    int parameters = 0;
    // Keeps the definition from being matched to a free function that a header declares under the
    // same name.
    bool local = false; // in an anonymous namespace or static
};

struct FileScan {
    std::vector<std::string> includes;
    // Only classes with a body are listed; a forward declaration opens no brace.
    std::vector<std::string> classes; // the classes it opens, by "namespace::class" name
    // Free functions it declares, by "namespace::name".
    std::vector<std::pair<std::string, int>> functions;
    std::vector<Definition> definitions;
};

// Collects characters into a statement until a brace or semicolon outside parentheses ends it,
// then decides from the statement's head what was declared or opened. Free function declarations
// are taken only when header is true; classes and definitions are taken from any file.
FileScan scanFile(const std::string& source, bool header)
{
    const Stripped stripped = strip(source);
    FileScan scan;
    scan.includes = stripped.includes;

    // Transparent is an extern "C" block: it adds no name and its contents still count as
    // namespace scope. Other covers function bodies, enums, initialisers and whatever else is not
    // recognised.
    enum class Kind { Namespace, Anonymous, Transparent, Class, Other };
    struct Scope {
        Kind kind;
        std::string name;
    };
    std::vector<Scope> scopes;
    // False anywhere inside a class or a body, so calls and local declarations there are not read
    // as functions.
    const auto atNamespaceScope = [&] {
        for (const Scope& scope : scopes)
            if (scope.kind == Kind::Class || scope.kind == Kind::Other)
                return false;
        return true;
    };
    const auto namespaceName = [&] {
        std::string name;
        for (const Scope& scope : scopes)
            if (scope.kind == Kind::Namespace)
                name += (name.empty() ? "" : "::") + scope.name;
        return name;
    };
    const auto inAnonymous = [&] {
        for (const Scope& scope : scopes)
            if (scope.kind == Kind::Anonymous)
                return true;
        return false;
    };

    const std::string& text = stripped.text;
    std::string statement;
    int statementLine = 0;
    int line = 1;
    // Above 0, braces and semicolons belong to the statement, as in "for (;;)" or a default
    // argument "= {}".
    int parentheses = 0;
    for (char c : text) {
        if (c == '\n')
            ++line;
        if (parentheses > 0 || (c != '{' && c != '}' && c != ';')) {
            if (c == '(')
                ++parentheses;
            else if (c == ')' && parentheses > 0)
                --parentheses;
            // Leading white space is dropped, so statementLine is set at the first visible
            // character.
            if (statement.empty() && std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (statement.empty())
                statementLine = line;
            // A space keeps words on neighbouring lines apart and leaves the head on one line,
            // which the getline in classHeadName relies on.
            statement += c == '\n' ? ' ' : c;
            continue;
        }
        std::string head = trimmed(statement);
        // A colon ends no statement, so an access label sticks to what follows it: "public: struct
        // Floor" has to become "struct Floor" to be seen as a class.
        for (const std::string access : {"public", "protected", "private"})
            if (startsWithWord(head, access) && trimmed(head.substr(access.size())).compare(0, 1, ":") == 0 &&
                trimmed(head.substr(access.size())).compare(0, 2, "::") != 0)
                head = trimmed(trimmed(head.substr(access.size())).substr(1));
        // Comes after the label is removed, because the label stands before the template head.
        head = withoutTemplateHead(head);
        statement.clear();
        if (c == '}') {
            // Each opening brace outside parentheses pushes one scope, so this drops the matching
            // one; the check covers a closing brace with nothing open.
            if (!scopes.empty())
                scopes.pop_back();
            continue;
        }
        const bool namespaceScope = atNamespaceScope();
        const std::size_t open = firstParenthesis(head);
        // An '=' before the parenthesis means an initialiser, as in "int x = f(1)"; one after it,
        // as in "int f(int a = 0)", is a default argument and is accepted. With no '=' find gives
        // npos, which is greater than open.
        const bool callLike = open != std::string::npos && head.find('=') > open && !hasWord(head, "operator") &&
                              !startsWithWord(head, "typedef") && !startsWithWord(head, "using") &&
                              !startsWithWord(head, "friend") && !startsWithWord(head, "static_assert") &&
                              !startsWithWord(head, "return") && !startsWithWord(head, "extern");
        if (c == ';') {
            if (header && namespaceScope && callLike && !startsWithWord(head, "static")) {
                const std::vector<std::string> name = nameBefore(head, open);
                // Takes unqualified names only, and leaves out macro calls ended by a semicolon.
                if (name.size() == 1 && !isMacroName(name[0]) && name[0][0] != '~')
                    scan.functions.emplace_back(joinedName({namespaceName(), name[0]}, 2), parameterCount(head, open));
            }
            continue;
        }
        // An opening brace: what it opens.
        Scope scope{Kind::Other, {}};
        if (startsWithWord(head, "namespace") || (startsWithWord(head, "inline") && hasWord(head, "namespace"))) {
            // The 9 is the length of "namespace". "namespace A::B" becomes a single scope named
            // "A::B", which matches its single closing brace.
            const std::string name = trimmed(head.substr(head.find("namespace") + 9));
            scope = {name.empty() ? Kind::Anonymous : Kind::Namespace, name};
        } else if (startsWithWord(head, "extern") && head.find("\"\"") != std::string::npos) {
            scope.kind = Kind::Transparent;
        } else if (const std::string name = classHeadName(head); !name.empty() && open == std::string::npos) {
            scope = {Kind::Class, name};
            std::string qualified;
            // Classes count here as well as namespaces, so a nested class is listed as
            // "Layering::DefinitionScan::Floor".
            for (const Scope& outer : scopes)
                if (outer.kind == Kind::Namespace || outer.kind == Kind::Class)
                    qualified += outer.name + "::";
            scan.classes.push_back(qualified + name);
        } else if (namespaceScope && callLike) {
            Definition definition;
            definition.line = statementLine;
            definition.name = nameBefore(head, open);
            definition.enclosingNamespace = namespaceName();
            definition.parameters = parameterCount(head, open);
            definition.local = inAnonymous() || startsWithWord(head, "static") || hasWord(head, "static");
            // Leaves out macro invocations with a body, such as TEST(...) { }.
            if (!definition.name.empty() && !isMacroName(definition.name.back()))
                scan.definitions.push_back(std::move(definition));
        }
        // Pushed for every kind, Other included, or the closing braces would pop the wrong scopes.
        scopes.push_back(scope);
    }
    return scan;
}

// A file that cannot be opened gives an empty string and so an empty scan.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Reads nothing yet. An empty floorOf would throw std::bad_function_call at the first comparison
// of floors.
DefinitionScan::DefinitionScan(fs::path root, FloorOf floorOf) : root_(std::move(root)), floorOf_(std::move(floorOf)) {}

// Scans every source file, resolves the includes between them, indexes the declarations by
// qualified name and then matches each definition against the index. Definitions without a visible
// declaration are left out of the result.
std::vector<DefinitionScan::Placed> DefinitionScan::definitions() const
{
    // Sorted by path, so the results come in the same order however the directory is walked.
    std::map<std::string, FileScan> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file() || !isSourceFile(entry.path()))
            continue;
        // Relative and with '/', the same form as the include paths built below, so that the two
        // can be compared as strings.
        const std::string file = fs::relative(entry.path(), root_).generic_string();
        files.emplace(file, scanFile(readAll(entry.path()), isHeader(file)));
    }

    // The files an include names: beside its file first, then from the root.
    std::map<std::string, std::vector<std::string>> includes;
    for (const auto& [file, scan] : files) {
        const fs::path directory = fs::path(file).parent_path();
        for (const std::string& include : scan.includes) {
            // Normalising folds "..": "../c.h" included from a/b/x.cpp becomes a/c.h. An include
            // that names no scanned file is dropped.
            const std::string beside = (directory / include).lexically_normal().generic_string();
            const std::string fromRoot = fs::path(include).lexically_normal().generic_string();
            if (files.count(beside) != 0)
                includes[file].push_back(beside);
            else if (files.count(fromRoot) != 0)
                includes[file].push_back(fromRoot);
        }
    }
    std::map<std::string, std::vector<Declaration>> classes;
    std::map<std::string, std::vector<Declaration>> functions;
    for (const auto& [file, scan] : files) {
        for (const std::string& name : scan.classes)
            classes[name].push_back({file, 0});
        for (const auto& [name, parameters] : scan.functions)
            functions[name].push_back({file, parameters});
    }

    std::vector<Placed> found;
    for (const auto& [file, scan] : files) {
        if (scan.definitions.empty())
            continue;
        // The file and every file it includes, directly or not.
        std::set<std::string> reach = {file};
        // Files still to be followed. A file is added only when insert reports it as new, so
        // includes that form a circle come to an end.
        std::vector<std::string> open = {file};
        while (!open.empty()) {
            const std::string next = open.back();
            open.pop_back();
            for (const std::string& included : includes[next])
                if (reach.insert(included).second)
                    open.push_back(included);
        }
        for (const Definition& definition : scan.definitions) {
            // A member of a class the file sees, else a free function.
            std::vector<std::string> declaring;
            std::string name;
            if (definition.name.size() > 1) {
                // The owner as written, looked up from the enclosing
                // namespace outwards.
                const std::string written = joinedName(definition.name, definition.name.size() - 1);
                std::string outer = definition.enclosingNamespace;
                // For "C" written in namespace A::B this tries A::B::C, then A::C, then C. It
                // stops at the first level with a visible declaration, so an inner class hides an
                // outer one of the same name.
                for (;;) {
                    const std::string owner = outer.empty() ? written : outer + "::" + written;
                    for (const Declaration& declaration : classes[owner])
                        if (reach.count(declaration.file) != 0)
                            declaring.push_back(declaration.file);
                    if (!declaring.empty() || outer.empty())
                        break;
                    const std::size_t cut = outer.rfind("::");
                    outer = cut == std::string::npos ? std::string() : outer.substr(0, cut);
                }
                name = definition.name[definition.name.size() - 2] + "::" + definition.name.back();
            }
            // Also takes qualified names whose owner is no visible class: "void A::f()" with A a
            // namespace is looked up as the free function A::f.
            if (declaring.empty() && !definition.local) {
                name =
                    joinedName({definition.enclosingNamespace, joinedName(definition.name, definition.name.size())}, 2);
                for (const Declaration& declaration : functions[name])
                    if (reach.count(declaration.file) != 0 && declaration.parameters == definition.parameters)
                        declaring.push_back(declaration.file);
            }
            if (!declaring.empty())
                found.push_back({file, definition.line, name, declaring});
        }
    }
    return found;
}

std::vector<std::string> DefinitionScan::definitionsAboveTheirHeaders() const
{
    // True when the header lies strictly lower. Floors {1, 2} and {1, 5} compare by place, {1, 5}
    // and {2, 0} by component, both true; equal floors give false, as does a component of -1 or,
    // within one component, a place of -1.
    const auto below = [&](const std::string& header, const std::string& file) {
        const Floor low = floorOf_(header);
        const Floor high = floorOf_(file);
        if (low.component < 0 || high.component < 0)
            return false;
        if (low.component != high.component)
            return low.component < high.component;
        return low.place >= 0 && high.place >= 0 && low.place < high.place;
    };
    std::vector<std::string> found;
    for (const Placed& placed : definitions()) {
        // The list of headers is never empty here, because definitions() keeps matched definitions
        // only; so true cannot survive unchecked and front() below is valid.
        bool allBelow = true;
        // One declaring header that is not below is enough to clear the definition. A class
        // declared in the defining file itself does that, as a file is not below itself.
        for (const std::string& header : placed.headers)
            allBelow = allBelow && below(header, placed.file);
        if (allBelow)
            found.push_back(placed.file + ":" + std::to_string(placed.line) + ": defines " + placed.name +
                            ", declared in " + placed.headers.front());
    }
    return found;
}

} // namespace Layering
