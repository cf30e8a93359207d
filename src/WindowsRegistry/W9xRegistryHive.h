// One open 9x registry file (SYSTEM.DAT or USER.DAT) as a tree of keys: its
// storage objects, servers and root key, and the ordered write-back.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"
#include "WindowsRegistry/W9xRegistryDataBlockServer.h"
#include "WindowsRegistry/W9xRegistryFile.h"
#include "WindowsRegistry/W9xRegistryHeader.h"
#include "WindowsRegistry/W9xRegistryKey.h"
#include "WindowsRegistry/W9xRegistryKeyNodeServer.h"
#include "WindowsRegistry/W9xRegistryRecordServer.h"

#include <memory>
#include <string>

namespace Tovra::WindowsRegistry {

class W9xRegistryHive {
public:
    // Null for a file that is no 9x registry unless throwIfUnrecognized.
    static W9xRegistryHive* make(const Filesystem::LfoStreamRef& stream, const std::u16string& fileName, bool readOnly,
                                 StringConverterRef converter, bool throwIfUnrecognized);
    ~W9xRegistryHive();

    const W9xRegistryKeyRef& getRootKey() const { return rootKey_; }
    // Data blocks (moved first when the key-node area grew), key nodes, header.
    void flush();
    void setStringConverter(StringConverterRef converter);

private:
    W9xRegistryHive(W9xRegistryFileRef file, bool readOnly, StringConverterRef converter);

    W9xRegistryFileRef file_;
    bool readOnly_;
    std::unique_ptr<W9xRegistryHeader> header_;
    std::unique_ptr<W9xRegistryKeyNodeServer> keyNodeServer_;
    std::unique_ptr<W9xRegistryDataBlockServer> dataBlockServer_;
    std::unique_ptr<W9xRegistryRecordServer> recordServer_;
    std::unique_ptr<W9xRegistryKeyServer> keyServer_;
    W9xRegistryKeyRef rootKey_;
};

using W9xRegistryHiveRef = std::shared_ptr<W9xRegistryHive>;

} // namespace Tovra::WindowsRegistry
