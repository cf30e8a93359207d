// The definition check on a tree of its own: a low and a high folder, each a
// component of its own.
#include "DefinitionScan.h"
#include "PlantedTree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class DefinitionScanTest : public Layering::PlantedTree {
protected:
    void SetUp() override
    {
        PlantedTree::SetUp();
        write("low/Thing.h", R"(#pragma once
namespace Low {
class Thing {
public:
    Thing();
    ~Thing();
    void run();
    struct Part {
        void fit();
    };
};
void helper(int value);
void helper(int value, int more);
} // namespace Low
)");
        write("low/Thing.cpp", R"(#include "low/Thing.h"
namespace Low {
Thing::Thing() {}
void Thing::run() {}
void helper(int value) { (void)value; }
}
)");
    }

    std::vector<std::string> scan() const
    {
        const auto floorOf = [](const std::string& path) {
            const std::string top = path.substr(0, path.find('/'));
            return Layering::DefinitionScan::Floor{top == "low" ? 0 : top == "high" ? 1 : -1, -1};
        };
        return Layering::DefinitionScan(root_, floorOf).definitionsAboveTheirHeaders();
    }
};

TEST_F(DefinitionScanTest, FindsWhatIsDefinedAboveItsHeader)
{
    // Each source of the high folder, and the definition found in it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#include \"low/Thing.h\"\nnamespace Low {\nvoid Thing::run()\n{\n}\n}\n", "high/A.cpp:3: defines Thing::run"},
        {"#include \"low/Thing.h\"\n\nLow::Thing::~Thing() {}\n", "high/A.cpp:3: defines Thing::~Thing"},
        {"#include \"low/Thing.h\"\nvoid Low::Thing::Part::fit() {}\n", "high/A.cpp:2: defines Part::fit"},
        {"#include \"low/Thing.h\"\nnamespace Low {\nvoid helper(int value, int more) {}\n}\n",
         "high/A.cpp:3: defines Low::helper"},
        // Through a header of its own folder.
        {"#include \"high/A.h\"\nnamespace Low {\nvoid helper(int value, int more) {}\n}\n",
         "high/A.cpp:3: defines Low::helper"},
    };
    write("high/A.h", "#include \"low/Thing.h\"\n");
    for (const auto& [source, found] : cases) {
        write("high/A.cpp", source);
        const std::vector<std::string> above = scan();
        ASSERT_EQ(above.size(), 1U) << source;
        EXPECT_EQ(above[0], found + ", declared in low/Thing.h") << source;
    }
}

TEST_F(DefinitionScanTest, LeavesAloneWhatIsNotAHeadersDefinitionAboveIt)
{
    const std::vector<std::string> sources = {
        // A helper of its own, local or of another arity or namespace.
        "#include \"low/Thing.h\"\nnamespace Low {\nnamespace {\nvoid helper(int value, int more) {}\n}\n}\n",
        "#include \"low/Thing.h\"\nnamespace Low {\nstatic void helper(int value, int more) {}\n}\n",
        "#include \"low/Thing.h\"\nnamespace Low {\nvoid helper() {}\n}\n",
        "#include \"low/Thing.h\"\nnamespace High {\nvoid helper(int value, int more) {}\n}\n",
        // A class of the same name that its own folder declares.
        "#include \"low/Thing.h\"\n#include \"high/Thing.h\"\nvoid Thing::run() {}\n",
        // A class of the same name in another namespace, or nested in a
        // class of its own.
        "#include \"low/Thing.h\"\nnamespace Other {\nclass Thing {\n    void run();\n};\nvoid Thing::run() {}\n}\n",
        "#include \"low/Thing.h\"\nnamespace Low {\nstruct Outer {\n    struct Thing {\n        void run();\n    };\n};\n"
        "void Outer::Thing::run() {}\n}\n",
        // A nested class of its own, after an access specifier.
        "#include \"low/Thing.h\"\n#include \"high/Holder.h\"\nvoid Holder::Part::fit() {}\n",
        // A header it does not include.
        "void Low::Thing::run() {}\n",
        // Calls, comments, texts and lambdas.
        "#include \"low/Thing.h\"\n// void Low::Thing::run() {}\nconst char* k = \"Low::Thing::run() {\";\n"
        "auto f = [] { Low::helper(1, 2); };\nvoid go() { Low::Thing().run(); }\n",
    };
    write("high/Thing.h", "class Thing {\n    void run();\n};\n");
    write("high/Holder.h", "class Holder {\npublic:\n    struct Part {\n        void fit();\n    };\n};\n");
    for (const std::string& source : sources) {
        write("high/A.cpp", source);
        const std::vector<std::string> above = scan();
        EXPECT_TRUE(above.empty()) << source << testing::PrintToString(above);
    }
}

TEST_F(DefinitionScanTest, ADefinitionBelowItsHeaderIsNotAbove)
{
    write("high/Upper.h", "namespace Up {\nclass Upper {\n    int size() const;\n};\nint count();\n}\n");
    write("low/Upper.cpp", "#include \"high/Upper.h\"\nint Up::Upper::size() const { return 0; }\n"
                           "namespace Up {\nint count() { return 1; }\n}\n");
    EXPECT_TRUE(scan().empty());
}

} // namespace
