// One open NT hive file: the whole stack from the file to the root key.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"
#include "WindowsRegistry/NtRegistryBinServer.h"
#include "WindowsRegistry/NtRegistryKey.h"

#include <memory>
#include <string>

namespace Tovra::WindowsRegistry {

class NtRegistryHive {
public:
    // Null for a file that is no hive of version 1.3 or 1.5, unless throwOnError
    // asks for the registry error (kind 7) instead. Damage met while opening raises.
    static std::shared_ptr<NtRegistryHive> make(const Filesystem::LfoStreamRef& stream, const std::u16string& fileName,
                                                bool readOnly, bool throwOnError);
    ~NtRegistryHive();
    NtRegistryHive(const NtRegistryHive&) = delete;
    NtRegistryHive& operator=(const NtRegistryHive&) = delete;

    const NtRegistryKeyRef& getRootKey() const { return rootKey_; }
    // Writes the changes; a failed hive raises instead (kind 7) and writes nothing.
    void flush();
    // A change raised part-way: the hive is not written any more.
    bool isFailed() const { return keyServer_->isFailed(); }
    bool isReadOnly() const { return readOnly_; }
    const NtRegistryFileRef& getFile() const { return file_; }

private:
    NtRegistryHive(NtRegistryFileRef file, std::shared_ptr<NtRegistryBinServer> binServer,
                   std::shared_ptr<NtRegistryCellServer> cellServer, std::shared_ptr<NtRegistryNkNodeServer> nkServer,
                   bool readOnly);

    NtRegistryFileRef file_;
    std::shared_ptr<NtRegistryBinServer> binServer_;
    std::shared_ptr<NtRegistryCellServer> cellServer_;
    std::shared_ptr<NtRegistryNkNodeServer> nkNodeServer_;
    std::shared_ptr<NtRegistrySkNodeServer> skNodeServer_;
    std::shared_ptr<NtRegistryKeyListManager> keyListManager_;
    std::shared_ptr<NtRegistryDataManager> dataManager_;
    std::shared_ptr<NtRegistryKeyServer> keyServer_;
    NtRegistryKeyRef rootKey_;
    bool readOnly_;
};

using NtRegistryHiveRef = std::shared_ptr<NtRegistryHive>;

} // namespace Tovra::WindowsRegistry
