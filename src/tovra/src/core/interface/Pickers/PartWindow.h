// The window of the destination-size screen: a size entered in a row's
// box, or a boundary dragged on the sizer, goes to the layout at once and
// the rows from there on show what the layout made of it.
#pragma once

#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/Pickers/PSizer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra {

class ClonePoint;

class PartWindow : public Window {
public:
    PartWindow(ClonePoint* source, ClonePoint* destination)
        : sizer(source, destination), source(source), destination(destination)
    {
    }
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    Button ok;
    Button cancel;
    ListView list;
    PSizer sizer;
    // One of each per row; a row's size box has the row number as its id.
    std::vector<std::unique_ptr<InputBox>> sizeBoxes;
    std::vector<std::unique_ptr<InputBox>> idBoxes;
    std::vector<std::unique_ptr<InputBox>> descriptionBoxes;
    std::vector<ListItem*> rows;
    std::unique_ptr<InputBox> freeBox;
    std::unique_ptr<InputBox> totalBox;
    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;
    bool escaped = false;

private:
    // Stores the size for row r and shows what the layout made of it.
    void applySize(std::size_t r, std::int64_t megabytes);
    void showFreeSpace();
};

} // namespace Tovra
