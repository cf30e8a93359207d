// The partition picker's window on a destination with a NEW row: a size
// entered in that row's box goes to the layout at once.
#pragma once

#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/Window.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class ClonePoint;

class PartitionListWindow : public Window {
public:
    PartitionListWindow(ClonePoint* source, ClonePoint* destination) : source(source), destination(destination) {}
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    Button ok;
    Button cancel;
    ListView list;
    std::unique_ptr<InputBox> sizeBox;
    std::unique_ptr<InputBox> freeBox;
    std::unique_ptr<InputBox> idBox;
    std::unique_ptr<InputBox> typeBox;
    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;
    bool escaped = false;
};

} // namespace Tovra
