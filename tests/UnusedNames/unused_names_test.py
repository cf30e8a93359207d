#!/usr/bin/env python3
"""tools/unused-names over small trees: what it lists and what it leaves.

    unused_names_test.py SCRIPT
"""
import os
import subprocess
import sys
import tempfile

IDS = "src/tovra/src/core/base/MessageIds/"
KEYS = "src/Utilities/Settings/SettingKeys.h"

MESSAGE_IDS = """#pragma once
#include <cstdint>
inline constexpr std::uint32_t ERROR_SHOWN = 0x1B0001;
inline constexpr std::uint32_t ERROR_NEVER_SHOWN = 0x1B0002;
inline constexpr std::uint32_t MSG_BY_NAME = 0x1B0003;
inline constexpr const char* kUsage = "=name"; // ERROR_SWITCH_USAGE_WITHOUT_ID
inline constexpr const char* kShown = "x"; // ERROR_SHOWN
"""
MESSAGE_TABLE = """#include "Ids.h"
#define TOVRA_MESSAGE(id, text) {#id, id, text}
const Entry kTable[] = {
    {"ERROR_SHOWN", ERROR_SHOWN, "shown"},
    TOVRA_MESSAGE(ERROR_NEVER_SHOWN, "never"),
    {"MSG_BY_NAME", MSG_BY_NAME, "by name"},
    {"ERROR_LITERAL_ONLY", 0x1B0004, "a record with a number"},
};
"""
MESSAGE_USER = """// ERROR_NEVER_SHOWN is only named in this comment.
void show() { raise(ERROR_SHOWN); lookUp("MSG_BY_NAME"); }
"""

SETTING_KEYS = """#define TOVRA_SETTING_KEYS(X) \\
    X(bool, kRead, "Tovra::Read", false) \\
    X(int, kWrittenOnly, "Tovra::WrittenOnly", 0) \\
    X(int, kHandedOn, "Tovra::HandedOn", 0) \\
    X(bool, kUntouched, "Tovra::Untouched", false)
"""
SETTING_USER = """void store(Store& s) {
    s.set(Keys::kRead, true);
    s.set(Keys::kWrittenOnly, 3);
    s.set(Utilities::Keys::kHandedOn, 4);
    s.setBool("Disk::RawWrittenOnly", true);
    s.setBool("Disk::RawRead", true);
    s.setInt("Tovra::WrittenOnly", 5);
}
const char* const kNamedKey = "Disk::ReadByName";
void storeNamed(Store& s) { s.setBool("Disk::ReadByName", true); }
int loadNamed(Store& s) { return s.getInt(kNamedKey, 0); }
bool load(Store& s) { return s.get(Keys::kRead) && s.getBool("Disk::RawRead", false) && readIt(s, Keys::kHandedOn); }
"""

FUNCTIONS_H = """#pragma once
namespace N {
int called(int a);
int neverCalled(int a);
void callback();
const char* handedOn(long n);
class Base {
public:
    Base();
    virtual ~Base();
    virtual void throughBase() = 0;
    virtual void interfaceNobodyCalls();
    bool operator==(const Base&) const;
    Base(const Base&) = delete;
};
class Derived : public Base, public Library::Runnable {
public:
    explicit Derived(int n) : n_(n) {}
    void throughBase() override;
    void interfaceNobodyCalls() override;
    void run() override;
    int memberNeverCalled() const { return n_; }
private:
    int n_;
};
template <class T> T templated(T t);
}
"""
FUNCTIONS_CPP = """#include "Functions.h"
namespace N {
namespace {
int helperNeverCalled() { return 1; }
const Table kRows[] = {{"a", &callback}};
}
int called(int a) { return a + templated(a); }
int neverCalled(int a) { return called(a); }
void callback() {}
const char* handedOn(long n) { return n ? "y" : "n"; }
Base::Base() = default;
Base::~Base() = default;
void Base::interfaceNobodyCalls() {}
void Derived::throughBase() { std::vector<int> v(3); }
void Derived::interfaceNobodyCalls() {}
void Derived::run() {}
void use(Base& b) { b.throughBase(); register(handedOn); }
}
int main() { return N::called(1); }
"""

TREE = {
    IDS + "Ids.h": MESSAGE_IDS,
    IDS + "Table.cpp": MESSAGE_TABLE,
    "src/tovra/src/core/Show.cpp": MESSAGE_USER,
    KEYS: SETTING_KEYS,
    "src/Utilities/Store.cpp": SETTING_USER,
    "src/Core/Functions.h": FUNCTIONS_H,
    "src/Core/Functions.cpp": FUNCTIONS_CPP,
    "tests/Core/FunctionsTests.cpp": "TEST(F, G) { N::neverCalled(1); N::helperNeverCalled(); }\n",
}

# (kind, name): whether it is listed
CASES = {
    ("message", "ERROR_SHOWN"): False,
    ("message", "ERROR_NEVER_SHOWN"): True,
    ("message", "MSG_BY_NAME"): False,
    ("message", "ERROR_LITERAL_ONLY"): True,
    ("unnamed", "ERROR_SWITCH_USAGE_WITHOUT_ID"): True,
    ("unnamed", "ERROR_SHOWN"): False,
    ("setting", "kRead"): False,
    ("setting", "kWrittenOnly"): True,
    ("setting", "kHandedOn"): False,
    ("setting", "kUntouched"): False,
    ("setting", "Disk::RawWrittenOnly"): True,
    ("setting", "Disk::RawRead"): False,
    ("setting", "Tovra::WrittenOnly"): True,
    ("setting", "Disk::ReadByName"): False,
    ("function", "called"): False,
    ("function", "neverCalled"): True,
    ("function", "helperNeverCalled"): True,
    ("function", "callback"): False,
    ("function", "handedOn"): False,
    ("function", "throughBase"): False,
    ("function", "interfaceNobodyCalls"): True,
    ("function", "run"): False,
    ("function", "memberNeverCalled"): True,
    ("function", "templated"): False,
    ("function", "main"): False,
    ("function", "Base"): False,
    ("function", "Derived"): False,
    ("function", "operator"): False,
    ("function", "v"): False,
}


def make_tree(root):
    for rel, text in TREE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            handle.write(text)


def run(script, root, *args):
    return subprocess.run([sys.executable, script, "--root", root, *args], capture_output=True, text=True)


def main():
    script = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        make_tree(root)
        listing = run(script, root, "--list")
        listed = {tuple(line.split()[:2]) for line in listing.stdout.splitlines()}
        for key, expected in CASES.items():
            if (key in listed) != expected:
                failures.append(f"{key[0]} {key[1]}: {'not listed' if expected else 'listed'}")

        # Every name listed in the allow file: passes, and an entry for a name
        # now used is printed as stale without failing.
        allow = os.path.join(root, "allow")
        with open(allow, "w") as handle:
            handle.write("# reasons\n")
            for kind, name in sorted(listed):
                handle.write(f"{kind} {name} kept for the test\n")
            handle.write("function called it is used now\n")
        result = run(script, root, "--allow", allow)
        if result.returncode != 0 or "stale allow entry: function called" not in result.stdout:
            failures.append(f"allowed names: exit {result.returncode}, output {result.stdout!r}")

        # One name left out of the allow file fails the check and is named.
        with open(allow, "w") as handle:
            for kind, name in sorted(listed - {("function", "neverCalled")}):
                handle.write(f"{kind} {name} kept for the test\n")
        result = run(script, root, "--allow", allow)
        if result.returncode != 1 or "function neverCalled (src/Core/Functions.h:" not in result.stdout:
            failures.append(f"a name outside the allow file: exit {result.returncode}, output {result.stdout!r}")

        # An entry without its reason is refused.
        with open(allow, "w") as handle:
            handle.write("function neverCalled\n")
        result = run(script, root, "--allow", allow)
        if result.returncode != 2:
            failures.append(f"an entry without a reason: exit {result.returncode}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
