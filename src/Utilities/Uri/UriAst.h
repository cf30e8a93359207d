// One node of a URI syntax tree. Nodes are created as shared objects and the
// tree is owned through the child references alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {

class UriAst;
using UriAstPtr = std::shared_ptr<UriAst>;

class UriAst {
public:
    // type: a UriTokenType value.
    UriAst(std::int32_t type, const std::u16string& text) : type_(type), text_(text) {}
    UriAst(const UriAst&) = delete;
    UriAst& operator=(const UriAst&) = delete;
    virtual ~UriAst();

    // A new shared node (object and counter in one allocation).
    static UriAstPtr create(std::int32_t type, const std::u16string& text);

    virtual void setLeft(const UriAstPtr& node);
    virtual void setRight(const UriAstPtr& node);
    virtual UriAstPtr getLeft() const;
    virtual UriAstPtr getRight() const;
    virtual std::u16string getText() const;
    virtual std::int32_t getType() const;

private:
    std::int32_t type_;
    std::u16string text_;
    UriAstPtr left_;
    UriAstPtr right_;
};

} // namespace Tovra::Utilities
