// Image files on a host folder through the file target device: names
// "host:<file>" reach a file-access volume over a temporary folder.
#pragma once

#include "TestSupport/FileContent.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "ComplexStream/HostLfo.h"
#include "format/ImageLayout/ImageFileFixture.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {

class HostVolumeFixture : public ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        state_ = std::make_shared<HostVolumeState>();
        state_->root = std::filesystem::temp_directory_path() /
                       ("tovra-img-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(state_->root);
        volume_ = std::make_shared<HostVolume>(state_);
        savedResolver_ = lfoPathResolver();
        lfoPathResolver() = [this](const std::u16string& name, bool, LfoResolvedPath& out) {
            if (name.rfind(u"host:", 0) != 0)
                return false;
            out.volume = u"host";
            out.filesystem = volume_;
            out.components = Filesystem::PathComponents{name.substr(5)};
            return true;
        };
        clearImageBufferSize();
    }
    void TearDown() override
    {
        lfoPathResolver() = savedResolver_;
        clearImageBufferSize();
        std::filesystem::remove_all(state_->root);
        ImageFileFixture::TearDown();
    }

    std::vector<std::uint8_t> fileBytes(const std::string& name)
    {
        return TestSupport::fileContent<std::vector<std::uint8_t>>(state_->root / name);
    }
    void putFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(state_->root / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::shared_ptr<HostVolumeState> state_;
    std::shared_ptr<HostVolume> volume_;
    LfoPathResolver savedResolver_;
};

} // namespace Tovra::Testing
