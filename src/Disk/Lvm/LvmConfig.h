// The metadata text of one LVM2 volume group as a tree of named nodes: read
// from the text, changed, and written back as text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra::Disk {

class LvmConfig {
public:
    enum class NodeKind : std::int32_t { Set = 0, String = 1, Number = 2, Array = 3, Value = 4 };
    enum class TokenKind : std::int32_t { None = 0, String = 1, Number = 2, Symbol = 3, Name = 4 };

    class Node {
    public:
        Node() = default;
        Node(std::string name, NodeKind kind) : mName(std::move(name)), mKind(kind) {}

        const std::string& getName() const noexcept { return mName; }
        NodeKind getKind() const noexcept { return mKind; }
        std::size_t size() const noexcept { return mChildren.size(); }
        std::vector<Node>::iterator begin() noexcept { return mChildren.begin(); }
        std::vector<Node>::iterator end() noexcept { return mChildren.end(); }
        std::vector<Node>::const_iterator begin() const noexcept { return mChildren.begin(); }
        std::vector<Node>::const_iterator end() const noexcept { return mChildren.end(); }

        // The first child of the name; on a Set without one, a new empty Set.
        Node& operator[](const std::string& name);
        // Throws when the node is no Set or has no such child.
        const Node& operator[](const std::string& name) const;
        Node& operator[](std::size_t index);
        const Node& operator[](std::size_t index) const;
        bool has(const std::string& name) const;
        bool remove(const std::string& name);
        Node& addChild(const std::string& name, NodeKind kind);
        Node& addChild(std::uint64_t name, NodeKind kind);

        Node& setString(const std::string& text);
        Node& setNumber(std::uint64_t value);
        Node& appendString(const std::string& text);
        Node& appendNumber(std::uint64_t value);

        std::string asString() const;
        std::uint64_t asUInt64() const;
        std::int32_t asLong() const;
        void dump(std::ostream& out) const;

    private:
        Node& setScalar(const std::string& text, NodeKind kind);
        Node& appendScalar(const std::string& text, NodeKind kind);

        std::string mName;
        NodeKind mKind = NodeKind::Set;
        std::vector<Node> mChildren;
    };

    LvmConfig();

    // Replaces the tree by the text's; isValid tells whether all of it read.
    void parse(const std::string& text);
    bool isValid() const noexcept { return !mError; }
    void dump() const;
    // The tree of a new volume group; the id is the 32-character form.
    void initNew(const std::string& name, const std::string& id, std::uint64_t extentSize);

    // The first section of the root (a new "VolGroup0" when there is none).
    Node& vg();
    // Throws when the root has no section.
    const Node& vg() const;
    // The physical_volumes entry of the id (text form), appended when missing.
    Node& pvByUuid(const std::string& id);
    bool pvExists(const std::string& id) const;

    Node& root() noexcept { return mRoot; }
    const Node& root() const noexcept { return mRoot; }

private:
    bool nextToken();
    void parseList(Node& node);
    void parseSet(Node& node);
    void parseArray(Node& node);
    void parseScalar(Node& node);

    std::string mText;
    std::uint64_t mPos = 0;
    std::string mToken;
    TokenKind mTokenKind = TokenKind::None;
    bool mError = false;
    Node mRoot;
};

// A new 32-character identifier of the characters 0-9 and a-w.
std::string generateLvmUuid();
// The text form: dashes after characters 6, 10, 14, 18, 22 and 26.
std::string formatLvmUuid(const std::string& id);
std::string stripLvmUuid(const std::string& id);

} // namespace Tovra::Disk
