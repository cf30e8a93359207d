// A live service manager with the settings store and the message resources,
// clean run flags, no decompression errors and no image password.
#pragma once

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Tovra::Testing {

class CodecFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_ = gErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        legacyRunFlags() = LegacyRunFlags{};
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        server_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(server_, false));
        resetDecompressionErrors();
        PwdSetPassword(nullptr, 0);
        passwordPrompts() = defaultPasswordPrompts();
    }

    void TearDown() override
    {
        manager_.reset();
        gErrorReportHooks() = hooks_;
        legacyRunFlags() = LegacyRunFlags{};
        resetDecompressionErrors();
        PwdSetPassword(nullptr, 0);
        passwordPrompts() = defaultPasswordPrompts();
    }

    Utilities::ConfigurationServer& settings() { return *server_; }

private:
    GErrorReportHooks hooks_{};
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Utilities::ConfigurationServer* server_ = nullptr;
};

// Data of the kinds a disk holds: text, binary structures, zeros, random.
inline std::vector<std::uint8_t> mixedData(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    static const char kWords[] = "the image of a partition holds files, folders and free space; ";
    std::size_t i = 0;
    while (i < size) {
        const unsigned kind = random() % 4;
        const std::size_t run = std::min<std::size_t>(size - i, 512 + random() % 4096);
        for (std::size_t k = 0; k < run; ++k, ++i) {
            switch (kind) {
            case 0: data[i] = static_cast<std::uint8_t>(kWords[k % (sizeof kWords - 1)]); break;
            case 1: data[i] = static_cast<std::uint8_t>((k % 16) < 4 ? k / 16 : 0); break;
            case 2: data[i] = 0; break;
            default: data[i] = static_cast<std::uint8_t>(random()); break;
            }
        }
    }
    return data;
}

inline std::vector<std::uint8_t> randomData(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    return data;
}

} // namespace Tovra::Testing
