// A read-only text shown wrapped over the lines that fit, centred
// vertically.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <string>

namespace Tovra {

class TextBox : public System {
public:
    TextBox();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~TextBox() override = default;

    static bool Open(TextBox* box, int list, TagList tags = {});
    static void Paint(TextBox* box);
    static void Close(TextBox* box);

    const std::string& text() const { return text_; }

private:
    void show(const char* text);

    std::string text_;
};

} // namespace Tovra
