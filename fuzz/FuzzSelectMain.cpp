// The libFuzzer program of every target: the name it is run by,
// <Name>Fuzz, or else TOVRA_FUZZ_TARGET, chooses the target whose entry
// takes the inputs. The name goes on into the processes libFuzzer starts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzTargets.h"

namespace {

const FuzzTarget* chosen = nullptr;

// "MbrReaderFuzz" from ".../MbrReaderFuzz"; empty when the name is not of that form.
std::string targetOfProgram(const char* program)
{
    std::string name = program;
    name.erase(0, name.find_last_of('/') + 1);
    const std::string suffix = "Fuzz";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return {};
    }
    name.resize(name.size() - suffix.size());
    return name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::string name = *argc > 0 ? targetOfProgram((*argv)[0]) : std::string();
    if (fuzzTargetNamed(name.c_str()) == nullptr) {
        const char* variable = std::getenv("TOVRA_FUZZ_TARGET");
        name = variable != nullptr ? variable : "";
    }
    chosen = fuzzTargetNamed(name.c_str());
    if (chosen == nullptr) {
        std::fprintf(stderr, "no fuzz target \"%s\": run as <Name>Fuzz or with TOVRA_FUZZ_TARGET=<Name>; targets:\n",
                     name.c_str());
        for (std::size_t i = 0; i < kFuzzTargetCount; ++i) {
            std::fprintf(stderr, "  %s\n", kFuzzTargets[i].name);
        }
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return chosen->entry(data, size);
}
