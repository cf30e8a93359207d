// The program's text files (the debug log among them) through the
// file-access layer: the back end of the core's file streams for a file of
// the layer, and the hook that opens names through the layer while the
// file-access manager is in service and moves open streams over and back.
#pragma once

#include "Core/Reports/FileStreamInternal.h"
#include "Filesystem/Lfo/LfoFilesystem.h"

#include <memory>
#include <string>

namespace Tovra::Filesystem {

class LfoFilesystemManager;

class LfoFileStreamInternal : public Core::FileStreamInternal<char> {
public:
    // A text stream writes a line feed as CR LF and reads CR LF as one.
    LfoFileStreamInternal(LfoFilesystemRef filesystem, LfoStreamRef stream, bool binary);
    ~LfoFileStreamInternal() override;

    bool putChar(char c) override;
    bool getChar(char& c) override;
    // Writes the buffered bytes out, then flushes the volume.
    bool flush() override;
    void seekPut(std::int64_t position) override { mStream->setPos(position); }
    void seekGet(std::int64_t position) override { mStream->setPos(position); }
    std::int64_t tellPut() override { return mStream->getPos(); }
    std::int64_t tellGet() override { return mStream->getPos(); }
    std::int64_t sizePut() override { return mStream->getLength(); }
    std::int64_t sizeGet() override { return mStream->getLength(); }

private:
    LfoFilesystemRef mFilesystem;
    LfoStreamRef mStream;
    bool mBinary;
};

class LfoFileStreamHook : public Core::FileStreamInternalCharOpenObserver {
public:
    explicit LfoFileStreamHook(LfoFilesystemManager& manager) : mManager(manager) {}

    // True when the name is served here (result may still be empty when
    // the file could not be opened there).
    bool open(const std::string& name, int mode, std::shared_ptr<Core::FileStreamInternal<char>>& result) override;

    // Moves the open core streams into the layer (the hook becomes active).
    void handOver();
    // Moves them back to host files (the hook becomes inactive).
    void handBack();
    bool isActive() const noexcept { return mActive; }

private:
    LfoFilesystemManager& mManager;
    bool mActive = false;
};

} // namespace Tovra::Filesystem
