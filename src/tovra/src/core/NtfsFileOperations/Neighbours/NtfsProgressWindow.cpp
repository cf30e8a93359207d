#include "tovra/src/core/NtfsFileOperations/Neighbours/NtfsProgressWindow.h"

namespace Tovra {

namespace {

std::shared_ptr<NtfsProgressWindow>& installed()
{
    static std::shared_ptr<NtfsProgressWindow> window = std::make_shared<NtfsProgressWindow>();
    return window;
}

} // namespace

NtfsProgressWindow::~NtfsProgressWindow() = default;

void NtfsProgressWindow::notifyFileClone(std::uint64_t, const char*) {}

NtfsProgressWindow& ntfsProgressWindow()
{
    return *installed();
}

void setNtfsProgressWindow(std::shared_ptr<NtfsProgressWindow> window)
{
    installed() = window ? std::move(window) : std::make_shared<NtfsProgressWindow>();
}

} // namespace Tovra
