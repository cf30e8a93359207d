#include "Utilities/Uri/UriAst.h"

#include <utility>

namespace Tovra::Utilities {

UriAst::~UriAst()
{
    // A long list is a long chain of right children: release it node by node
    // here rather than one nested destructor call per node.
    UriAstPtr next = std::move(right_);
    while (next && next.use_count() == 1) {
        UriAstPtr after = std::move(next->right_);
        next = std::move(after);
    }
}

UriAstPtr UriAst::create(std::int32_t type, const std::u16string& text)
{
    return std::make_shared<UriAst>(type, text);
}

void UriAst::setLeft(const UriAstPtr& node)
{
    left_ = node;
}

void UriAst::setRight(const UriAstPtr& node)
{
    right_ = node;
}

UriAstPtr UriAst::getLeft() const
{
    return left_;
}

UriAstPtr UriAst::getRight() const
{
    return right_;
}

std::u16string UriAst::getText() const
{
    return text_;
}

std::int32_t UriAst::getType() const
{
    return type_;
}

} // namespace Tovra::Utilities
