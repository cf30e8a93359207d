// The running system's registry behind the neutral interface: the keys the
// machine description gives are read and listed, every change is refused
// (kind 6) and no hive can be loaded.
#include "WindowsRegistry/Win32Registry.h"

#include "Platform/Library.h"
#include "Platform/Machine.h"
#include "Platform/Registry.h"
#include "WindowsRegistry/RegistryKey.h"
#include "WindowsRegistry/RegistryValue.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Tovra;
using namespace Tovra::WindowsRegistry;

namespace {

// Each test installs a described machine and then asks the registry about it. The description is a
// member, so it lives until TearDown has reset the platform, even when a test stops early.
class Win32Registry : public ::testing::Test {
protected:
    // windowsPE decides whether the MiniNT key exists, and product type 3 reads back as the value
    // "ServerNT".
    void install(bool pe)
    {
        Platform::WindowsProfile profile;
        profile.windowsPE = pe;
        profile.productType = 3;
        machine_.setWindows(profile);
        Platform::Machine::install(machine_);
    }
    void TearDown() override { Platform::Machine::reset(); }

    // Walks the indices until a null key ends the list, then holds the number of names against the
    // key's own count, so that listing and count cannot drift apart.
    std::vector<std::string> children(RegistryKey& key)
    {
        std::vector<std::string> names;
        std::string name;
        for (std::uint64_t i = 0; RegistryKeyRef child = key.getChildKeyByIndexA(i, true, name); ++i)
            names.push_back(name);
        EXPECT_EQ(names.size(), key.getChildKeyCount());
        return names;
    }

    Platform::Machine machine_;
};

TEST_F(Win32Registry, ReadsAndListsTheMachinesKeys)
{
    install(true);
    const std::shared_ptr<Registry> registry = makeWin32Registry(0);
    ASSERT_TRUE(registry->getKeyA(0, "", true)) << "the root itself";
    RegistryKeyRef control = registry->getKeyA(0, "SYSTEM\\CurrentControlSet\\Control", true);
    ASSERT_TRUE(control);
    EXPECT_EQ(children(*control), (std::vector<std::string>{"MiniNT", "ProductOptions"}));
    // Lower case and the UTF-16 call find the same key: case does not count in a path.
    EXPECT_TRUE(registry->getKey(0, u"system\\currentcontrolset\\control\\minint", true));
    EXPECT_FALSE(registry->getKeyA(0, "SYSTEM\\MountedDevices", true));
    EXPECT_FALSE(registry->getKeyA(1, "SYSTEM", true)) << "HKEY_USERS holds nothing";

    RegistryValue value;
    ASSERT_TRUE(registry->getValueA(0, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType", value));
    EXPECT_EQ(value.getType(), RDT_SZ);
    EXPECT_EQ(value.getMbcsString(), "ServerNT");
    RegistryKeyRef options = control->getChildKeyA("ProductOptions", true);
    ASSERT_TRUE(options);
    std::string name;
    ASSERT_EQ(options->getValueCount(), 1u);
    ASSERT_TRUE(options->getValueByIndexA(0, value, name));
    EXPECT_EQ(name, "ProductType");
    EXPECT_FALSE(options->getValueByIndexA(1, value, name));
    // A read below a missing key returns false and does not throw; a write to such a path gives an
    // error of kind 1.
    EXPECT_FALSE(registry->getValueA(0, "SYSTEM\\Nowhere", "X", value));
    EXPECT_FALSE(options->getValueA("Other", value));

    // The registry and the control key stay open while the machine beneath them changes. Both have
    // to show the new machine, so neither may keep an earlier answer: MiniNT is gone from the old
    // key as well.
    install(false);
    EXPECT_EQ(children(*registry->getKeyA(0, "SYSTEM\\CurrentControlSet\\Control", true)),
              (std::vector<std::string>{"ProductOptions"}));
    EXPECT_FALSE(control->getChildKeyA("MiniNT", true));
}

TEST_F(Win32Registry, RefusesEveryChange)
{
    install(true);
    const std::shared_ptr<Registry> registry = makeWin32Registry(1);
    // With false as the last argument the key still opens; the refusal comes with the change
    // itself.
    RegistryKeyRef control = registry->getKeyA(0, "SYSTEM\\CurrentControlSet\\Control", false);
    ASSERT_TRUE(control);
    RegistryValue value = RegistryValue::makeDword(1);
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"set", [&] { registry->setValueA(0, "SYSTEM\\CurrentControlSet\\Control", "X", value); }},
        {"create", [&] { registry->createKeyA(0, "SOFTWARE\\New", nullptr, 0, std::nullopt, nullptr); }},
        {"delete key", [&] { control->deleteChildKeyA("MiniNT"); }},
        {"delete value", [&] { control->deleteValueA("X"); }},
        {"security", [&] { control->setSecurityDescriptor("", 0); }},
    };
    for (const auto& [what, change] : changes) {
        // A change that returns normally runs into ADD_FAILURE, and an exception of another type
        // ends the test as failed.
        try {
            change();
            ADD_FAILURE() << what << " was accepted";
        } catch (const XRegistryError& error) {
            EXPECT_EQ(error.getKind(), 6) << what;
        }
    }
    try {
        // The missing key is reported ahead of the refused write, so the kind is 1 and not 6.
        registry->setValueA(0, "SYSTEM\\Nowhere", "X", value);
        ADD_FAILURE() << "no key";
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), 1);
    }
    // Deleting a value below a missing key passes silently. No try surrounds the call, so a throw
    // would fail the test.
    registry->deleteValueA(0, "SYSTEM\\Nowhere", "X");
    for (const auto& load : std::vector<std::function<void()>>{[&] { registry->loadHive(0, u"X", u"C:\\SYSTEM"); },
                                                               [&] { registry->unloadHive(0, u"X"); }}) {
        try {
            load();
            ADD_FAILURE() << "a hive was loaded";
        } catch (const XRegistryError& error) {
            EXPECT_EQ(error.getKind(), 10) << "ERROR_NOT_SUPPORTED";
        }
    }
}

// Where the system has RegDeleteKeyExA, a key is deleted in its registry's
// own view through it.
struct DeleteKeyExCall {
    std::string name;
    REGSAM view = 0;
    int calls = 0;
};
DeleteKeyExCall gDeleteKeyEx;

// Has to keep the parameters of RegDeleteKeyExA, because the cast to FARPROC hides a mismatch from
// the compiler. It returns 0, success, and deletes nothing, so MiniNT is still there for the next
// view.
LSTATUS recordDeleteKeyEx(HKEY, LPCSTR name, REGSAM view, DWORD)
{
    gDeleteKeyEx.name = name;
    gDeleteKeyEx.view = view;
    ++gDeleteKeyEx.calls;
    return 0;
}

TEST_F(Win32Registry, DeletesAKeyInItsOwnView)
{
    install(true);
    Platform::LibraryExports exports;
    exports.byName["RegDeleteKeyExA"] = reinterpret_cast<FARPROC>(&recordDeleteKeyEx);
    Platform::installLibrary("ADVAPI32.DLL", exports);
    // Views 1 and 2 must arrive as the flags 0x100 and 0x200, view 0 as no flag.
    for (const auto& [view, flags] : std::vector<std::pair<std::uint32_t, REGSAM>>{{1, 0x100}, {2, 0x200}, {0, 0}}) {
        // Cleared for each view, or the count would be 2 in the second round.
        gDeleteKeyEx = {};
        const std::shared_ptr<Registry> registry = makeWin32Registry(view);
        RegistryKeyRef control = registry->getKeyA(0, "SYSTEM\\CurrentControlSet\\Control", false);
        ASSERT_TRUE(control);
        control->deleteChildKeyA("MiniNT");
        EXPECT_EQ(gDeleteKeyEx.calls, 1) << "view " << view;
        EXPECT_EQ(gDeleteKeyEx.name, "MiniNT");
        EXPECT_EQ(gDeleteKeyEx.view, flags) << "view " << view;
    }
    EXPECT_EQ(Platform::libraryLoadCount("ADVAPI32.DLL"), 0) << "the library is released after each call";
    Platform::removeLibrary("ADVAPI32.DLL");
    // Without the call the plain deletion runs, which this machine refuses.
    const std::shared_ptr<Registry> registry = makeWin32Registry(1);
    try {
        registry->getKeyA(0, "SYSTEM\\CurrentControlSet\\Control", false)->deleteChildKeyA("MiniNT");
        ADD_FAILURE() << "the deletion was accepted";
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), 6);
    }
}

} // namespace
