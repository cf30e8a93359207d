#include "WindowsRegistry/NtRegistryHive.h"

#include "Core/Trace.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "NtRegistryHive";

// A file that is no hive this engine opens is no damage inside a hive: a
// plain runtime error, not the registry assertion.
[[noreturn]] void refuse(const Core::SourceLocation& location, const char* text)
{
    throw Core::XRuntimeGeneric(location, std::make_shared<Core::ErrorString>(text));
}
} // namespace

NtRegistryHiveRef NtRegistryHive::make(const Filesystem::LfoStreamRef& stream, const std::u16string& fileName,
                                       bool readOnly, bool throwOnError)
{
    Core::TraceScope trace(kClass, "make");
    NtRegistryFileRef file = NtRegistryFile::make(stream, fileName, readOnly);
    if (!file) {
        if (throwOnError)
            refuse(TOVRA_HERE, "Registry file format not recognized");
        return {};
    }
    if (!NtRegistryKeyListManager::isSupportedVersion(file->getMinorVersion()) ||
        !NtRegistryDataManager::isSupportedVersion(file->getMinorVersion())) {
        if (throwOnError)
            refuse(TOVRA_HERE, "Registry hive version not supported");
        return {};
    }
    auto binServer = std::make_shared<NtRegistryBinServer>(file);
    auto cellServer = std::make_shared<NtRegistryCellServer>(binServer.get(), readOnly);
    auto nkServer = std::make_shared<NtRegistryNkNodeServer>(cellServer.get());
    return NtRegistryHiveRef(new NtRegistryHive(file, binServer, cellServer, nkServer, readOnly));
}

NtRegistryHive::NtRegistryHive(NtRegistryFileRef file, std::shared_ptr<NtRegistryBinServer> binServer,
                               std::shared_ptr<NtRegistryCellServer> cellServer,
                               std::shared_ptr<NtRegistryNkNodeServer> nkServer, bool readOnly)
    : file_(std::move(file)), binServer_(std::move(binServer)), cellServer_(std::move(cellServer)),
      nkNodeServer_(std::move(nkServer)), readOnly_(readOnly)
{
    Core::TraceScope trace(kClass, "ctor");
    skNodeServer_ =
        std::make_shared<NtRegistrySkNodeServer>(cellServer_.get(), nkNodeServer_->getNode(file_->getRootCellOffset()));
    keyListManager_ =
        std::make_shared<NtRegistryKeyListManager>(cellServer_.get(), nkNodeServer_.get(), file_->getMinorVersion());
    dataManager_ = std::make_shared<NtRegistryDataManager>(cellServer_.get(), file_->getMinorVersion());
    keyServer_ = std::make_shared<NtRegistryKeyServer>(
        cellServer_.get(), nkNodeServer_.get(), skNodeServer_.get(), keyListManager_.get(), dataManager_.get(),
        Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().ansiCodePage())));
    rootKey_ = keyServer_->getKey(file_->getRootCellOffset());
}

NtRegistryHive::~NtRegistryHive()
{
    Core::TraceScope trace(kClass, "dtor");
    rootKey_.reset();
    keyServer_.reset();
    dataManager_.reset();
    keyListManager_.reset();
    skNodeServer_.reset();
    nkNodeServer_.reset();
    cellServer_.reset();
    binServer_.reset();
}

void NtRegistryHive::flush()
{
    Core::TraceScope trace(kClass, "flush");
    TOVRA_REGISTRY_CHECK(!isFailed(), "!hive->isFailed()");
    binServer_->flush();
}

} // namespace Tovra::WindowsRegistry
