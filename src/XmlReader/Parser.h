// The XML reader: elements, attributes, text, CDATA, comments and processing
// instructions, and a DOCTYPE subset of external entity files, into a node
// tree. Every failure is an XmlError with the document line.
#pragma once

#include "XmlReader/Node.h"
#include "XmlReader/TranslatorCursor.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace Tovra::Xml {

class Parser {
public:
    // Element nesting, counted through expanded entities too.
    static constexpr int kMaxDepth = 512;
    // Entity files opened from entity files.
    static constexpr int kMaxEntityDepth = 8;
    // Entity files opened for one document, all levels together.
    static constexpr int kMaxEntityFiles = 64;

    enum Kind : std::uint8_t {
        EndOfInput = 0,
        Text = 1,
        StartTag = 2,
        EndTag = 3,
        EmptyTag = 4,
        Directive = 5,
        EndOfSubset = 6,
    };

    struct Token {
        std::uint8_t kind = EndOfInput;
        std::u16string name;
        std::u16string text;
        std::shared_ptr<Attribute> attributes;
        std::shared_ptr<Node> children;
    };

    // Without a folder no external entity file is read.
    Parser();
    // External entity files are read only from below this folder.
    explicit Parser(const std::filesystem::path& entityFolder);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser();

    // The root element alone.
    void parseDocument(std::shared_ptr<Node>& nodes, TranslatorHolder& translator);
    // The top-level nodes in document order, possibly none.
    void parseFragment(std::shared_ptr<Node>& nodes, TranslatorHolder& translator);
    void parseFragment(std::shared_ptr<Node>& nodes, const char* text);

    // Entered just after "&": appends the unit of a character reference or of
    // one of the five predefined entities and returns true; false when the
    // reference decodes to nothing.
    static bool parseEntity(TranslatorCursor& cursor, std::u16string& text, std::int32_t line);

    std::int32_t getLine() const { return mLine; }

private:
    struct EntityScope;
    struct Entity {
        std::shared_ptr<Node> root;
        int depth = 0;
    };

    Parser(const std::shared_ptr<EntityScope>& scope, int entityDepth);

    void init(TranslatorHolder& translator);
    char16_t peekChar(int n);
    bool peekIs(int n, char16_t unit);
    char16_t nextChar();
    void check(char16_t expected);
    bool match(const char* text);
    void skipWhite();
    std::u16string nextWord();
    void skipComment();
    void skipProcessingInstruction();
    // At the "!" after "<": false after a comment, true with a CDATA or
    // directive token.
    bool nextMarkupDeclaration(Token& token);
    void nextToken(Token& token);
    void nextDTDToken(Token& token);
    void nextTag(Token& token);
    void nextAttribute(std::u16string& name, std::u16string& value);
    void nextText(Token& token);
    void nextCDATA(Token& token);
    void nextDirective(Token& token);
    void parseEntity(std::u16string& text);
    void parseChildren(std::shared_ptr<Node>& nodes, const std::u16string& expected);
    void createChildren(std::shared_ptr<Node>& nodes, std::deque<Token>& pending);
    void parseDTD(const Token& token, bool insideRoot);
    void parseEntityDeclaration();
    std::filesystem::path entityPath(const std::string& fileName, const std::u16string& entityName);
    [[noreturn]] void fail(const std::string& message, std::int32_t line);
    [[noreturn]] void fail(const std::string& message) { fail(message, mLine); }
    [[noreturn]] void unexpectedEndOfInput(std::int32_t line);

    std::int32_t mLine = 0;
    std::unique_ptr<TranslatorCursor> mCursor;
    std::map<std::u16string, Entity> mEntities;
    std::shared_ptr<EntityScope> mScope;
    int mEntityDepth = 0;
    int mDepth = 0;
    int mDeepest = 0;
};

} // namespace Tovra::Xml
