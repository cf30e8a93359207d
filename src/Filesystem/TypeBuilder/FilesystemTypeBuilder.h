// Builders of the filesystem types: one static instance per filesystem kind
// registers itself, by priority, before the program's entry runs; the
// filesystem type manager builds the types in registry order.
#pragma once

#include "Core/StaticRegistry.h"
#include "Filesystem/Types/FilesystemType.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FilesystemTypeBuilder {
public:
    // Adds the builder to the registry; a greater priority comes earlier,
    // equal priorities keep the order of construction.
    explicit FilesystemTypeBuilder(std::uint32_t priority);
    // Removes the builder from the registry.
    virtual ~FilesystemTypeBuilder();
    FilesystemTypeBuilder(const FilesystemTypeBuilder&) = delete;
    FilesystemTypeBuilder& operator=(const FilesystemTypeBuilder&) = delete;

    std::uint32_t getPriority() const noexcept { return mPriority; }

    // A new type, with new facets, on every call.
    virtual FilesystemType build() const = 0;

private:
    std::uint32_t mPriority;
};

struct GreaterFilesystemTypePriority {
    bool operator()(const FilesystemTypeBuilder* a, const FilesystemTypeBuilder* b) const noexcept
    {
        return a->getPriority() > b->getPriority();
    }
};

using FilesystemTypeBuilderRegistry =
    Core::PrioritisedStaticRegistry<FilesystemTypeBuilder*, GreaterFilesystemTypePriority>;

// The process-wide registry; made, empty, on the first call and again after
// it has deleted itself.
FilesystemTypeBuilderRegistry& getFilesystemTypeBuilderRegistry();

#define TOVRA_FILESYSTEM_TYPE_BUILDER(Name)                                                                           \
    class Name : public FilesystemTypeBuilder {                                                                        \
    public:                                                                                                            \
        explicit Name(std::uint32_t priority) : FilesystemTypeBuilder(priority) {}                                    \
        ~Name() override;                                                                                              \
        FilesystemType build() const override;                                                                         \
    };

TOVRA_FILESYSTEM_TYPE_BUILDER(NTFSTypeBuilder)
TOVRA_FILESYSTEM_TYPE_BUILDER(Fat12TypeBuilder)
TOVRA_FILESYSTEM_TYPE_BUILDER(Fat16TypeBuilder)
TOVRA_FILESYSTEM_TYPE_BUILDER(Fat32TypeBuilder)
TOVRA_FILESYSTEM_TYPE_BUILDER(ExtTypeBuilder)
TOVRA_FILESYSTEM_TYPE_BUILDER(Ext4TypeBuilder)
TOVRA_FILESYSTEM_TYPE_BUILDER(LinuxSwapTypeBuilder)

#undef TOVRA_FILESYSTEM_TYPE_BUILDER

} // namespace Tovra::Filesystem
