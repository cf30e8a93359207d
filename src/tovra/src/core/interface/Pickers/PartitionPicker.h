// The partition pickers of the partition-level operations: the partitions
// of one drive record, which of them may receive a partition, and the
// choice given back as a number or as selection bits.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/operations/OperationSetup/PartitionChoice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class InputBox;
class ListView;
class LegacyInterface;
class Window;

class Button;
struct ListItem;

// Column titles (message ids) and widths of a picker's list, each list
// ending in 0.
struct Columns {
    std::vector<std::int32_t> titles;
    std::vector<std::int32_t> widths;
    void add(std::uint32_t title, int width)
    {
        titles.push_back(std::int32_t(title));
        widths.push_back(width);
    }
    void end()
    {
        titles.push_back(0);
        widths.push_back(0);
    }
};

// The window of n partitions with its list (opened with listTag) and the OK
// and Cancel buttons, and its closing.
void openPickerWindow(Window& window, ListView& list, Button& ok, Button& cancel, const std::string& title, int n,
                      const Columns& columns, std::uint32_t listTag);
void closePickerWindow(Window& window, ListView& list, Button& ok, Button& cancel);
// A text cell; a negative column is left out.
void addCell(ListView& list, const std::string& key, int column, const std::string& text, int align);
// A number of the summary rows.
std::string summaryNumber(const std::string& value);

// An input box shown in a cell of a picker's list.
struct CellBox {
    int id = 0;
    bool disabled = true;
    int maxChars = 255;
    bool digits = false;
    bool enterOnLeave = false;
};
std::unique_ptr<InputBox> openCellBox(Window& window, ListView& list, const std::string& text, CellBox kind);

// 0 for no used sector, 1 below a megabyte, else whole megabytes.
std::int64_t dataSizeMb(std::int64_t usedSectors);

// The texts of one partition row (the size columns in megabytes).
struct PartitionRow {
    std::string part;
    std::string type;
    std::string letter;
    std::string id;
    std::string description;
    std::string label;
    std::int64_t sizeMb = 0;
    std::int64_t dataMb = 0;
};
PartitionRow partitionRow(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                          std::size_t index);

// False when partitions were chosen (their selection bits set in the
// record), true when cancelled.
bool SelectMultiplePartitions(LegacyInterface* ui, ClonePoint* imagePoint, ClonePoint* second, ImageDriveRecord* record,
                              ImageDriveRecord* selection, int nameArgument, bool fromCommandLine);

// The chosen partition's 1-based number, 0 when cancelled.
int SelectSinglePartition(LegacyInterface* ui, ClonePoint* source, ClonePoint* destination, bool forDestination,
                          bool fromCommandLine);

} // namespace Tovra
