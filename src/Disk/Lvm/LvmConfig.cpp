#include "Disk/Lvm/LvmConfig.h"

#include "Core/Trace.h"

#include <sys/random.h>

#include <ctime>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "LvmConfig";
constexpr const char* kCreationHost = "localhost";

[[noreturn]] void throwOutOfRange(int line, const std::string& text)
{
    throw std::out_of_range(std::string(__FILE__) + ":" + std::to_string(line) + "  " + text);
}

bool isSymbol(char c)
{
    return c == '{' || c == '}' || c == '[' || c == ']' || c == '=' || c == ',';
}

bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+' || c == '.';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

LvmConfig::Node& LvmConfig::Node::operator[](const std::string& name)
{
    if (mKind != NodeKind::Set) {
        throwOutOfRange(__LINE__, "Not a SET, can't access node [" + name + "]");
    }
    for (Node& child : mChildren) {
        if (child.mName == name) {
            return child;
        }
    }
    return addChild(name, NodeKind::Set);
}

const LvmConfig::Node& LvmConfig::Node::operator[](const std::string& name) const
{
    if (mKind == NodeKind::Set) {
        for (const Node& child : mChildren) {
            if (child.mName == name) {
                return child;
            }
        }
    }
    throwOutOfRange(__LINE__, "Not found, can't access node [" + name + "] ");
}

LvmConfig::Node& LvmConfig::Node::operator[](std::size_t index)
{
    return const_cast<Node&>(static_cast<const Node&>(*this)[index]);
}

const LvmConfig::Node& LvmConfig::Node::operator[](std::size_t index) const
{
    if (index >= mChildren.size()) {
        throwOutOfRange(__LINE__, "Out of range, can't access node [" + std::to_string(index) + "] > " + " of " +
                                      std::to_string(mChildren.size()));
    }
    return mChildren[index];
}

bool LvmConfig::Node::has(const std::string& name) const
{
    if (mKind != NodeKind::Set) {
        return false;
    }
    for (const Node& child : mChildren) {
        if (child.mName == name) {
            return true;
        }
    }
    return false;
}

bool LvmConfig::Node::remove(const std::string& name)
{
    if (mKind != NodeKind::Set) {
        return false;
    }
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if (it->mName == name) {
            mChildren.erase(it);
            return true;
        }
    }
    return false;
}

LvmConfig::Node& LvmConfig::Node::addChild(const std::string& name, NodeKind kind)
{
    mChildren.emplace_back(name, kind);
    return mChildren.back();
}

LvmConfig::Node& LvmConfig::Node::addChild(std::uint64_t name, NodeKind kind)
{
    return addChild(std::to_string(name), kind);
}

LvmConfig::Node& LvmConfig::Node::setScalar(const std::string& text, NodeKind kind)
{
    mChildren.clear();
    if (mKind != NodeKind::Array) {
        mKind = NodeKind::Value;
    }
    mChildren.emplace_back(text, kind);
    return *this;
}

LvmConfig::Node& LvmConfig::Node::appendScalar(const std::string& text, NodeKind kind)
{
    if (mKind == NodeKind::Value || mKind == NodeKind::Array) {
        mKind = NodeKind::Array;
        mChildren.emplace_back(text, kind);
    }
    return *this;
}

LvmConfig::Node& LvmConfig::Node::setString(const std::string& text)
{
    return setScalar(quoted(text), NodeKind::String);
}

LvmConfig::Node& LvmConfig::Node::setNumber(std::uint64_t value)
{
    return setScalar(std::to_string(value), NodeKind::Number);
}

LvmConfig::Node& LvmConfig::Node::appendString(const std::string& text)
{
    return appendScalar(quoted(text), NodeKind::String);
}

LvmConfig::Node& LvmConfig::Node::appendNumber(std::uint64_t value)
{
    return appendScalar(std::to_string(value), NodeKind::Number);
}

std::string LvmConfig::Node::asString() const
{
    switch (mKind) {
    case NodeKind::String:
        return mName.size() > 1 ? mName.substr(1, mName.size() - 2) : mName;
    case NodeKind::Number:
        return mName;
    case NodeKind::Value:
        return mChildren.empty() ? std::string() : mChildren.front().asString();
    case NodeKind::Array: {
        if (mChildren.empty()) {
            return "[]";
        }
        std::string text = "[ ";
        for (std::size_t i = 0; i < mChildren.size(); ++i) {
            text += (i > 0 ? ", " : "") + mChildren[i].mName;
        }
        return text + " ]";
    }
    case NodeKind::Set:
        break;
    }
    std::ostringstream out;
    dump(out);
    return out.str();
}

std::uint64_t LvmConfig::Node::asUInt64() const
{
    std::istringstream in(asString());
    std::uint64_t value = 0;
    // Stream extraction wraps a leading minus; a number here has digits only.
    in >> std::ws;
    if (in.peek() < '0' || in.peek() > '9' || !(in >> value)) {
        return 0;
    }
    return value;
}

std::int32_t LvmConfig::Node::asLong() const
{
    std::istringstream in(asString());
    std::int32_t value = 0;
    if (!(in >> value)) {
        return 0;
    }
    return value;
}

void LvmConfig::Node::dump(std::ostream& out) const
{
    switch (mKind) {
    case NodeKind::Set:
        if (!mName.empty()) {
            out << mName << " {\n";
        }
        for (const Node& child : mChildren) {
            child.dump(out);
            out << '\n';
        }
        if (!mName.empty()) {
            out << '}';
        }
        return;
    case NodeKind::Value:
        out << mName;
        if (!mChildren.empty()) {
            out << " = " << mChildren.front().mName;
        }
        return;
    case NodeKind::Array:
        out << mName;
        if (mChildren.empty()) {
            out << " = []";
            return;
        }
        out << " = [ ";
        for (std::size_t i = 0; i < mChildren.size(); ++i) {
            out << (i > 0 ? ", " : "") << mChildren[i].mName;
        }
        out << " ]";
        return;
    case NodeKind::String:
    case NodeKind::Number:
        out << mName;
        return;
    }
}

LvmConfig::LvmConfig()
{
    Core::TraceScope scope(kClassName, "constructor");
}

bool LvmConfig::nextToken()
{
    Core::TraceScope scope(kClassName, "nextToken");
    mToken.clear();
    mTokenKind = TokenKind::None;
    const std::size_t size = mText.size();
    if (mError || mPos >= size) {
        return false;
    }
    // Blanks and any number of comment lines.
    for (;;) {
        while (mPos < size && isBlank(mText[mPos])) {
            ++mPos;
        }
        if (mPos >= size) {
            return false;
        }
        if (mText[mPos] != '#') {
            break;
        }
        const std::size_t end = mText.find('\n', mPos);
        if (end == std::string::npos) {
            mPos = size;
            return false;
        }
        mPos = end + 1;
    }
    const char c = mText[mPos];
    if (isSymbol(c)) {
        mToken = c;
        mTokenKind = TokenKind::Symbol;
        ++mPos;
        return true;
    }
    if (c == '"') {
        mTokenKind = TokenKind::String;
        mToken = '"';
        ++mPos;
        while (mPos < size) {
            const char d = mText[mPos];
            if (d == '"') {
                mToken += d;
                ++mPos;
                return true;
            }
            if (d == '\\' && mPos + 1 < size) {
                mToken += mText[mPos + 1];
                mPos += 2;
                continue;
            }
            mToken += d;
            ++mPos;
        }
        mError = true;
        mTokenKind = TokenKind::None;
        return false;
    }
    if (c >= '0' && c <= '9') {
        mTokenKind = TokenKind::Number;
    }
    while (mPos < size && isWordCharacter(mText[mPos])) {
        const char d = mText[mPos];
        if (d < '0' || d > '9') {
            mTokenKind = TokenKind::Name;
        }
        if (mTokenKind == TokenKind::None) {
            mTokenKind = TokenKind::Name;
        }
        mToken += d;
        ++mPos;
    }
    return mTokenKind != TokenKind::None;
}

void LvmConfig::parse(const std::string& text)
{
    Core::TraceScope scope(kClassName, "parse");
    mText = text;
    mPos = 0;
    mTokenKind = TokenKind::None;
    mError = false;
    if (!nextToken()) {
        mError = true;
        return;
    }
    mRoot = Node();
    parseList(mRoot);
}

void LvmConfig::parseList(Node& node)
{
    Core::TraceScope scope(kClassName, "parseList");
    while (!mError) {
        if (mTokenKind == TokenKind::None || (mTokenKind == TokenKind::Symbol && mToken == "}")) {
            return;
        }
        if (mTokenKind != TokenKind::Name && mTokenKind != TokenKind::Number) {
            mError = true;
            return;
        }
        const std::string key = mToken;
        if (!nextToken() || mTokenKind != TokenKind::Symbol) {
            mError = true;
            return;
        }
        if (mToken == "{") {
            parseSet(node.addChild(key, NodeKind::Set));
        } else if (mToken == "=") {
            if (!nextToken()) {
                mError = true;
                return;
            }
            if (mTokenKind == TokenKind::Symbol && mToken == "[") {
                parseArray(node.addChild(key, NodeKind::Array));
            } else {
                parseScalar(node.addChild(key, NodeKind::Value));
            }
        }
    }
}

void LvmConfig::parseSet(Node& node)
{
    Core::TraceScope scope(kClassName, "parseSet");
    if (!nextToken()) {
        mError = true;
        return;
    }
    if (!(mTokenKind == TokenKind::Symbol && mToken == "}")) {
        parseList(node);
    }
    if (!mError && mTokenKind == TokenKind::Symbol && mToken == "}") {
        nextToken();
        return;
    }
    mError = true;
}

void LvmConfig::parseArray(Node& node)
{
    Core::TraceScope scope(kClassName, "parseArray");
    do {
        nextToken();
        if (mTokenKind == TokenKind::String || mTokenKind == TokenKind::Number) {
            node.addChild(mToken, mTokenKind == TokenKind::String ? NodeKind::String : NodeKind::Number);
            nextToken();
        } else if (!(mTokenKind == TokenKind::Symbol && mToken == "]")) {
            mError = true;
            return;
        }
    } while (mTokenKind == TokenKind::Symbol && mToken == ",");
    if (mTokenKind == TokenKind::Symbol && mToken == "]") {
        nextToken();
        return;
    }
    mError = true;
}

void LvmConfig::parseScalar(Node& node)
{
    Core::TraceScope scope(kClassName, "parseScalar");
    if (mTokenKind == TokenKind::String || mTokenKind == TokenKind::Number) {
        node.addChild(mToken, mTokenKind == TokenKind::String ? NodeKind::String : NodeKind::Number);
        nextToken();
        return;
    }
    mError = true;
}

void LvmConfig::dump() const
{
    Core::TraceScope scope(kClassName, "dump");
    mRoot.dump(std::cout);
}

void LvmConfig::initNew(const std::string& name, const std::string& id, std::uint64_t extentSize)
{
    Core::TraceScope scope(kClassName, "initNew");
    mText.clear();
    mPos = 0;
    mToken.clear();
    mTokenKind = TokenKind::None;
    mError = false;
    mRoot = Node();
    Node& group = mRoot[name];
    group["id"].setString(formatLvmUuid(id));
    group["seqno"].setNumber(1);
    group["status"].setString("RESIZEABLE").appendString("READ").appendString("WRITE");
    group["extent_size"].setNumber(extentSize);
    group["max_lv"].setNumber(256);
    group["max_pv"].setNumber(256);
    mRoot["contents"].setString("Text Format Volume Group");
    mRoot["version"].setNumber(1);
    mRoot["description"].setString("");
    mRoot["creation_host"].setString(kCreationHost);
    mRoot["creation_time"].setNumber(static_cast<std::uint64_t>(std::time(nullptr)));
}

LvmConfig::Node& LvmConfig::vg()
{
    Core::TraceScope scope(kClassName, "vg");
    for (Node& child : mRoot) {
        if (child.getKind() == NodeKind::Set) {
            return child;
        }
    }
    return mRoot.addChild("VolGroup0", NodeKind::Set);
}

const LvmConfig::Node& LvmConfig::vg() const
{
    Core::TraceScope scope(kClassName, "vg");
    for (const Node& child : mRoot) {
        if (child.getKind() == NodeKind::Set) {
            return child;
        }
    }
    throw std::out_of_range("can't find a VG node");
}

LvmConfig::Node& LvmConfig::pvByUuid(const std::string& id)
{
    Core::TraceScope scope(kClassName, "pvByUuid");
    Node& volumes = vg()["physical_volumes"];
    for (Node& entry : volumes) {
        if (entry.getKind() == NodeKind::Set && entry.has("id") && entry["id"].asString() == id) {
            return entry;
        }
    }
    // The next free name: after a removal "pv" and the count may be taken.
    std::uint64_t number = volumes.size();
    while (volumes.has("pv" + std::to_string(number))) {
        ++number;
    }
    Node& entry = volumes.addChild("pv" + std::to_string(number), NodeKind::Set);
    entry["id"].setString(id);
    return entry;
}

bool LvmConfig::pvExists(const std::string& id) const
{
    Core::TraceScope scope(kClassName, "pvExists");
    for (const Node& entry : vg()["physical_volumes"]) {
        if (entry["id"].asString() == id) {
            return true;
        }
    }
    return false;
}

std::string generateLvmUuid()
{
    static constexpr char kCharacters[] = "0123456789abcdefghijklmnopqrstuvw";
    std::uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
        seed = static_cast<std::uint32_t>(std::random_device{}());
    }
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> pick(0, 32);
    std::string id;
    for (int i = 0; i < 32; ++i) {
        id += kCharacters[pick(generator)];
    }
    return id;
}

std::string formatLvmUuid(const std::string& id)
{
    std::string text = id;
    for (const std::size_t at : {26, 22, 18, 14, 10, 6}) {
        text.insert(at, "-");
    }
    return text;
}

std::string stripLvmUuid(const std::string& id)
{
    std::string text;
    for (const char c : id) {
        if (c != '-') {
            text += c;
        }
    }
    return text;
}

} // namespace Tovra::Disk
