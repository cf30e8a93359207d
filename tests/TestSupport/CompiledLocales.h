// Locales compiled with localedef into a folder of the test's own, for
// LOCPATH, and environment variables set for one test.
#pragma once

#include "TestSupport/ShellCommand.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace TestSupport {

// Sets the variables (null: unset) and puts them back afterwards.
class ScopedVariables {
public:
    ScopedVariables(std::vector<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedVariables()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            set(it->first, it->second ? it->second->c_str() : nullptr);
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// de_DE.UTF-8, en_US.UTF-8 and sv_SE.UTF-8 in a folder removed when the
// process ends; its path, empty when localedef cannot make them here.
inline const std::string& compiledLocales()
{
    struct Folder {
        std::filesystem::path path;
        std::string made;
        Folder()
        {
            path = std::filesystem::temp_directory_path() / ("tovra-locales-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
            for (const char* name : {"de_DE", "en_US", "sv_SE"})
                if (runQuiet("localedef -i " + std::string(name) + " -f UTF-8 " + (path / name).string() + ".UTF-8") !=
                    0)
                    return;
            made = path.string();
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.made;
}

} // namespace TestSupport
