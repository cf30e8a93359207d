// A path: drive letter, absolute and UNC flags and its components.
#pragma once

#include <string>
#include <vector>

class APath {
public:
    APath() = default;
    explicit APath(const std::string& text) { parse(text); }
    explicit APath(const std::u16string& text);
    APath(const APath& other) = default;
    APath& operator=(const APath& other);
    APath& operator=(const std::string& text);

    void parse(const std::string& text);
    void append(const std::string& component);
    void append(const char* component, std::size_t length) { append(std::string(component, length)); }

    // Texts live in the path's buffer until its next text call; null when
    // there is no drive, component or extension.
    const char* directoryText();
    const char* fullText();
    const char* driveText();
    const char* fileName();
    const char* extension();
    void setExtension(const std::string& extension);
    const std::vector<std::string>& componentList() const { return mComponents; }
    bool isShortNamePath() const;

    char drive() const { return mDrive; }
    bool isAbsolute() const { return mAbsolute; }
    bool isUnc() const { return mUnc; }

private:
    std::string directoryPart() const;
    const char* hold(std::string text);

    char mDrive = 0;
    bool mAbsolute = false;
    bool mUnc = false;
    std::vector<std::string> mComponents;
    std::string mText;
};
