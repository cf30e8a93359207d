// The ASPI server of Windows: adapters of the ASPI layer "wnaspi32.dll"
// when it is allowed and usable, else on an NT-family Windows one SCSI
// pass-through adapter per tape device "\\.\TapeN".
#pragma once

#include "Disk/Scsi/AspiServer.h"

#include <vector>

namespace Tovra::Disk {

class AspiServerWin32 : public AspiServer {
public:
    AspiServerWin32();
    ~AspiServerWin32() override;

    std::size_t getAdapterCount() override { return mAdapters.size(); }
    AspiAdapterRef getAdapter(std::size_t index) override { return mAdapters[index]; }

private:
    void initialise();
    bool checkAdapterCount(std::size_t& count);
    void initialiseTrueAspi(std::size_t count);
    void initialiseDummiedUpAspi();

    std::vector<AspiAdapterRef> mAdapters;
};

} // namespace Tovra::Disk
