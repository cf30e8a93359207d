#include "Filesystem/AltFilesystem/imglib/common/APath.h"

#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

APath::APath(const std::u16string& text)
{
    std::string narrow;
    for (const char16_t c : text) {
        narrow += static_cast<char>(c);
    }
    parse(narrow);
}

APath& APath::operator=(const APath& other)
{
    mDrive = other.mDrive;
    mAbsolute = other.mAbsolute;
    mUnc = other.mUnc;
    mComponents = other.mComponents;
    mText.clear();
    return *this;
}

APath& APath::operator=(const std::string& text)
{
    parse(text);
    mText.clear();
    return *this;
}

void APath::parse(const std::string& text)
{
    std::size_t i = 0;
    mDrive = 0;
    if (text.size() >= 2 && text[1] == ':') {
        mDrive = text[0];
        i = 2;
    }
    mAbsolute = false;
    mUnc = false;
    if (i < text.size() && isSeparator(text[i])) {
        mAbsolute = true;
        ++i;
        if (mDrive == 0 && i < text.size() && isSeparator(text[i])) {
            mUnc = true;
            ++i;
        }
    }
    mComponents.clear();
    std::string component;
    for (; i < text.size(); ++i) {
        if (isSeparator(text[i])) {
            if (!component.empty()) {
                mComponents.push_back(std::move(component));
                component.clear();
            }
        } else {
            component += text[i];
        }
    }
    if (!component.empty()) {
        mComponents.push_back(std::move(component));
    }
}

void APath::append(const std::string& component)
{
    if (!component.empty()) {
        mComponents.push_back(component);
    }
}

const char* APath::hold(std::string text)
{
    mText = std::move(text);
    return mText.c_str();
}

std::string APath::directoryPart() const
{
    std::string text;
    if (mDrive != 0) {
        text += mDrive;
        text += ':';
    }
    if (mUnc) {
        text += "//";
    } else if (mAbsolute) {
        text += "/";
    }
    for (std::size_t i = 0; i + 1 < mComponents.size(); ++i) {
        text += mComponents[i];
        text += '/';
    }
    return text;
}

const char* APath::directoryText()
{
    return hold(directoryPart());
}

const char* APath::fullText()
{
    std::string text = directoryPart();
    if (!mComponents.empty()) {
        text += mComponents.back();
    }
    return hold(std::move(text));
}

const char* APath::driveText()
{
    if (mDrive == 0) {
        return nullptr;
    }
    return hold(std::string{mDrive, ':'});
}

const char* APath::fileName()
{
    if (mComponents.empty()) {
        return nullptr;
    }
    return hold(mComponents.back());
}

const char* APath::extension()
{
    if (mComponents.empty()) {
        return nullptr;
    }
    const std::string& last = mComponents.back();
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot + 1 == last.size()) {
        return nullptr;
    }
    return hold(last.substr(dot + 1));
}

void APath::setExtension(const std::string& extension)
{
    if (mComponents.empty()) {
        return;
    }
    std::string& last = mComponents.back();
    if (const std::size_t dot = last.rfind('.'); dot != std::string::npos) {
        last.erase(dot);
    }
    if (!extension.empty() && extension.front() != '.') {
        last += '.';
    }
    last += extension;
    if (last.empty()) {
        mComponents.pop_back();
    }
}

bool APath::isShortNamePath() const
{
    for (const std::string& component : mComponents) {
        if (!IsShortName(component)) {
            return false;
        }
    }
    return true;
}
