/*
 * Calls the native NT functions as a Windows program would, by looking them up in ntdll.dll, and
 * compares the object namespace they show with the disks and volumes of the fixture's machine.
 * Expected names, offsets and lengths follow from the partition tables the fixture writes, so a
 * change there has to be matched here. Handles opened by a test are closed by it, and for created
 * links closing is itself part of what is tested. The last test needs no machine and covers the
 * string helpers and two calls that are refused.
 */
#include "NtMachineFixture.h"

#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/NtNamespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cast is not checked: F has to be the exact type of the named function, because a wrong one
// still compiles and fails when called.
template <class F>
F ntdll(const char* name)
{
    return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name));
}

// The member initializers look the functions up whenever an object is made, so each test of the
// fixture starts with its own set of pointers.
struct Nt {
    PFN_NtClose close = ntdll<PFN_NtClose>("NtClose");
    PFN_NtOpenDirectoryObject openDirectory = ntdll<PFN_NtOpenDirectoryObject>("NtOpenDirectoryObject");
    PFN_NtQueryDirectoryObject queryDirectory = ntdll<PFN_NtQueryDirectoryObject>("NtQueryDirectoryObject");
    PFN_NtOpenSymbolicLinkObject openLink = ntdll<PFN_NtOpenSymbolicLinkObject>("NtOpenSymbolicLinkObject");
    PFN_NtQuerySymbolicLinkObject queryLink = ntdll<PFN_NtQuerySymbolicLinkObject>("NtQuerySymbolicLinkObject");
    PFN_NtCreateSymbolicLinkObject createLink = ntdll<PFN_NtCreateSymbolicLinkObject>("NtCreateSymbolicLinkObject");
    PFN_NtQueryObject queryObject = ntdll<PFN_NtQueryObject>("NtQueryObject");
    PFN_RtlInitUnicodeString init = ntdll<PFN_RtlInitUnicodeString>("RtlInitUnicodeString");
};

class NtNamespaceTest : public NtTest::MachineFixture {
protected:
    // Serves for opening links as well as directories, since both functions have the same
    // signature. Attributes of 0 instead of the default make the lookup case-sensitive.
    NTSTATUS open(PFN_NtOpenDirectoryObject call, const char16_t* name, HANDLE& handle, HANDLE root = nullptr,
                  ULONG attributes = OBJ_CASE_INSENSITIVE)
    {
        UNICODE_STRING text;
        // The string structure just points at the characters of name, which therefore have to stay
        // alive until the call has returned.
        nt.init(&text, name);
        OBJECT_ATTRIBUTES oa{sizeof(OBJECT_ATTRIBUTES), root, &text, attributes, nullptr, nullptr};
        return call(&handle, 0, &oa);
    }
    std::u16string target(const char16_t* name)
    {
        HANDLE link = nullptr;
        if (!NT_SUCCESS(open(nt.openLink, name, link)))
            return u"<none>";
        char16_t buffer[256];
        UNICODE_STRING out{0, sizeof buffer, buffer};
        ULONG length = 0;
        EXPECT_EQ(nt.queryLink(link, &out, &length), STATUS_SUCCESS);
        nt.close(link);
        // The length is counted in bytes, and a UTF-16 unit has two.
        return std::u16string(buffer, length / 2);
    }
    std::vector<std::u16string> list(const char16_t* name)
    {
        std::vector<std::u16string> names;
        HANDLE directory = nullptr;
        // A directory that cannot be opened gives the same empty list as one without entries.
        if (!NT_SUCCESS(open(nt.openDirectory, name, directory)))
            return names;
        // The function places structures with pointers in this buffer, which need the alignment
        // that a plain byte array lacks.
        alignas(8) unsigned char buffer[552];
        ULONG context = 0;
        // Asks for one entry per call. The context carries the position from call to call, so it
        // is set once before the loop, and the loop ends with the first status that is no success.
        while (NT_SUCCESS(nt.queryDirectory(directory, buffer, sizeof buffer, TRUE, FALSE, &context, nullptr))) {
            const auto* entry = reinterpret_cast<const OBJECT_DIRECTORY_INFORMATION*>(buffer);
            // The name points to text that the next call may overwrite, so it is copied at once.
            // Using Buffer alone relies on the terminating zero.
            names.push_back(std::u16string(entry->Name.Buffer) + u":" + entry->TypeName.Buffer);
        }
        nt.close(directory);
        return names;
    }

    Nt nt;
};

TEST_F(NtNamespaceTest, DirectoriesListDisksPartitionsVolumesAndLinks)
{
    EXPECT_EQ(list(u"\\"), (std::vector<std::u16string>{u"Device:Directory", u"GLOBAL??:Directory", u"ArcName:Directory"}));
    // Volumes are numbered across the disks: 1 to 3 are the two primary partitions and the logical
    // one on disk 0, 4 is the GPT partition, and C: and D: follow as 5 and 6. The extended
    // partition only contains others and gets no number.
    EXPECT_EQ(list(u"\\Device"),
              (std::vector<std::u16string>{u"Harddisk0:Directory", u"HarddiskVolume1:Device", u"HarddiskVolume2:Device",
                                           u"HarddiskVolume3:Device", u"Harddisk1:Directory",
                                           u"HarddiskVolume4:Device", u"HarddiskVolume5:Device",
                                           u"HarddiskVolume6:Device", u"CdRom0:Device"}));
    EXPECT_EQ(list(u"\\Device\\Harddisk0"),
              (std::vector<std::u16string>{u"DR0:Device", u"Partition0:SymbolicLink", u"Partition1:SymbolicLink",
                                           u"Partition2:SymbolicLink", u"Partition3:SymbolicLink"}));
    EXPECT_EQ(list(u"\\Device\\Nothing"), std::vector<std::u16string>{});
}

TEST_F(NtNamespaceTest, LinksNameTheirTargets)
{
    struct Case {
        const char16_t* link;
        const char16_t* target;
    };
    const Case cases[] = {
        {u"\\GLOBAL??\\PhysicalDrive0", u"\\Device\\Harddisk0\\DR0"},
        {u"\\??\\physicaldrive1", u"\\Device\\Harddisk1\\DR1"},
        {u"\\Device\\Harddisk0\\Partition0", u"\\Device\\Harddisk0\\DR0"},
        {u"\\Device\\Harddisk0\\Partition3", u"\\Device\\HarddiskVolume3"},   // the logical partition
        {u"\\Device\\Harddisk1\\Partition1", u"\\Device\\HarddiskVolume4"},
        {u"\\??\\C:", u"\\Device\\HarddiskVolume5"},
        {u"\\??\\D:", u"\\Device\\HarddiskVolume6"},
        {u"\\??\\Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", u"\\Device\\HarddiskVolume6"},
        {u"\\??\\Harddisk0Partition2", u"\\Device\\HarddiskVolume2"},
        {u"\\ArcName\\multi(0)disk(0)rdisk(0)partition(1)", u"\\Device\\Harddisk0\\Partition1"},
        {u"\\??\\CdRom0", u"\\Device\\CdRom0"},
        {u"\\??\\E:", u"<none>"},
        {u"\\Device\\HarddiskVolume1", u"<none>"},   // a device, no link
    };
    for (const Case& c : cases)
        EXPECT_EQ(target(c.link), c.target) << std::string(c.link, c.link + std::char_traits<char16_t>::length(c.link));

    HANDLE handle = nullptr;
    EXPECT_EQ(open(nt.openLink, u"\\??\\c:", handle, nullptr, 0), STATUS_OBJECT_NAME_NOT_FOUND);   // case-sensitive
    // The name exists but is a directory, which is told apart from a missing name.
    EXPECT_EQ(open(nt.openLink, u"\\Device", handle), STATUS_OBJECT_TYPE_MISMATCH);
    // Here the parent directory is missing, not just the last part, and that has a status of its
    // own.
    EXPECT_EQ(open(nt.openLink, u"\\Nowhere\\X", handle), STATUS_OBJECT_PATH_NOT_FOUND);
    // Without a root directory handle a name has to begin with a backslash.
    EXPECT_EQ(open(nt.openLink, u"GLOBAL??\\C:", handle), STATUS_OBJECT_PATH_SYNTAX_BAD);
    EXPECT_EQ(nt.close(reinterpret_cast<HANDLE>(0x7777)), STATUS_INVALID_HANDLE);
}

TEST_F(NtNamespaceTest, QueriesReportSizesTypesAndNames)
{
    HANDLE link = nullptr;
    ASSERT_EQ(open(nt.openLink, u"\\??\\PhysicalDrive0", link), STATUS_SUCCESS);
    char16_t small[4];
    UNICODE_STRING out{0, sizeof small, small};
    ULONG length = 0;
    EXPECT_EQ(nt.queryLink(link, &out, &length), STATUS_BUFFER_TOO_SMALL);
    // The needed size is reported even though the call fails: 21 characters of 2 bytes, without a
    // terminator.
    EXPECT_EQ(length, 42u);   // \Device\Harddisk0\DR0

    alignas(8) unsigned char info[616];
    ASSERT_EQ(nt.queryObject(link, ObjectTypeInformation, info, sizeof info, &length), STATUS_SUCCESS);
    const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(info);
    EXPECT_EQ(std::u16string(type->TypeName.Buffer, type->TypeName.Length / 2), u"SymbolicLink");
    ASSERT_EQ(nt.queryObject(link, ObjectNameInformation, info, sizeof info, &length), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const OBJECT_NAME_INFORMATION*>(info)->Name.Buffer),
              u"\\GLOBAL??\\PhysicalDrive0");
    EXPECT_EQ(nt.queryObject(link, ObjectTypeInformation, info, 8, &length), STATUS_INFO_LENGTH_MISMATCH);
    nt.close(link);

    HANDLE directory = nullptr;
    ASSERT_EQ(open(nt.openDirectory, u"\\Device", directory), STATUS_SUCCESS);
    ULONG context = 0;
    EXPECT_EQ(nt.queryDirectory(directory, info, 16, TRUE, FALSE, &context, &length), STATUS_BUFFER_TOO_SMALL);
    // An entry that did not fit must not be skipped, so the position stays at 0 and the loop below
    // starts with the first entry.
    EXPECT_EQ(context, 0u);
    // Many entries at once: as many as fit, then the rest.
    ULONG total = 0;
    NTSTATUS status;
    // Both statuses deliver entries; STATUS_MORE_ENTRIES adds that the buffer was too small for
    // the rest. The loop therefore runs until another status arrives.
    while ((status = nt.queryDirectory(directory, info, sizeof info, FALSE, FALSE, &context, &length)) ==
               STATUS_MORE_ENTRIES ||
           status == STATUS_SUCCESS) {
        const auto* entries = reinterpret_cast<const OBJECT_DIRECTORY_INFORMATION*>(info);
        // The array carries no count; an entry with a null name marks its end.
        for (; entries->Name.Buffer; ++entries)
            ++total;
    }
    EXPECT_EQ(status, STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(total, 9u);
    nt.close(directory);
}

TEST_F(NtNamespaceTest, CreatedLinksLiveWhileTheirHandleIsOpen)
{
    HANDLE global = nullptr;
    // This handle serves as the root for the new link, so its name is given without a path.
    ASSERT_EQ(open(nt.openDirectory, u"\\??", global), STATUS_SUCCESS);
    UNICODE_STRING name, targetName;
    nt.init(&name, u"KqxVolume2");
    nt.init(&targetName, u"\\Device\\HarddiskVolume2");
    OBJECT_ATTRIBUTES oa{sizeof(OBJECT_ATTRIBUTES), global, &name, 0, nullptr, nullptr};
    HANDLE link = nullptr;
    ASSERT_EQ(nt.createLink(&link, SYMBOLIC_LINK_ALL_ACCESS, &oa, &targetName), STATUS_SUCCESS);
    HANDLE again = nullptr;
    // A second link of the same name is refused while the first is open, even with the same
    // target.
    EXPECT_EQ(nt.createLink(&again, SYMBOLIC_LINK_ALL_ACCESS, &oa, &targetName), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(target(u"\\GLOBAL??\\KqxVolume2"), u"\\Device\\HarddiskVolume2");

    auto device = Tovra::Platform::resolveNtDevice(u"\\\\.\\KqxVolume2");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, u"\\Device\\HarddiskVolume2");
    EXPECT_EQ(device->containerPath, dir_ + "/mbr.img");
    // Volume 2 is the third slot of the MBR, which starts at sector 3000 and has 50 sectors. The
    // container is the image of the whole disk and the offset is counted in bytes from its start.
    EXPECT_EQ(device->offset, 3000u * 512);
    EXPECT_EQ(device->length, 50u * 512);

    EXPECT_EQ(nt.close(link), STATUS_SUCCESS);
    EXPECT_EQ(target(u"\\GLOBAL??\\KqxVolume2"), u"<none>");   // gone with its handle

    // A permanent link would outlive its handle, which takes a privilege the caller does not have.
    oa.Attributes = OBJ_PERMANENT;
    EXPECT_EQ(nt.createLink(&link, SYMBOLIC_LINK_ALL_ACCESS, &oa, &targetName), STATUS_PRIVILEGE_NOT_HELD);
    HANDLE deviceDirectory = nullptr;
    ASSERT_EQ(open(nt.openDirectory, u"\\Device", deviceDirectory), STATUS_SUCCESS);
    OBJECT_ATTRIBUTES inDevice{sizeof(OBJECT_ATTRIBUTES), deviceDirectory, &name, 0, nullptr, nullptr};
    EXPECT_EQ(nt.createLink(&link, SYMBOLIC_LINK_ALL_ACCESS, &inDevice, &targetName), STATUS_ACCESS_DENIED);
    nt.close(deviceDirectory);
    nt.close(global);
}

TEST_F(NtNamespaceTest, DevicesResolveToTheirHostFiles)
{
    auto disk = Tovra::Platform::resolveNtDevice(u"\\\\.\\PhysicalDrive1");
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->hostPath, dir_ + "/gpt.img");
    // Partition1 is a link, so the name is followed to the volume behind it before offset and
    // length are filled in.
    auto gptPartition = Tovra::Platform::resolveNtDevice(u"\\Device\\Harddisk1\\Partition1");
    ASSERT_TRUE(gptPartition);
    EXPECT_EQ(gptPartition->offset, 2048u * 512);
    EXPECT_EQ(gptPartition->length, 100u * 512);
    auto d = Tovra::Platform::resolveNtDevice(u"\\\\?\\Volume{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hostPath, dir_ + "/data.img");
    EXPECT_FALSE(Tovra::Platform::resolveNtDevice(u"\\\\.\\PhysicalDrive7"));
    // This name exists but is a directory, and only devices resolve.
    EXPECT_FALSE(Tovra::Platform::resolveNtDevice(u"\\Device"));
}

TEST(NtdllStandInTest, StringHelpersAndTheCallsItDoesNotServe)
{
    auto init = ntdll<PFN_RtlInitUnicodeString>("RtlInitUnicodeString");
    auto equal = ntdll<PFN_RtlEqualUnicodeString>("RtlEqualUnicodeString");
    auto fromGuid = ntdll<PFN_RtlStringFromGUID>("RtlStringFromGUID");
    auto freeString = ntdll<PFN_RtlFreeUnicodeString>("RtlFreeUnicodeString");
    UNICODE_STRING a, b;
    init(&a, u"Device");
    init(&b, u"DEVICE");
    // Lengths are in bytes: 6 characters make 12, and the maximum of 14 includes the terminating
    // zero.
    EXPECT_EQ(a.Length, 12);
    EXPECT_EQ(a.MaximumLength, 14);
    EXPECT_TRUE(equal(&a, &b, TRUE));
    EXPECT_FALSE(equal(&a, &b, FALSE));
    init(&a, nullptr);
    EXPECT_EQ(a.Length, 0);
    EXPECT_EQ(a.Buffer, nullptr);

    const GUID guid{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    UNICODE_STRING text;
    ASSERT_EQ(fromGuid(guid, &text), STATUS_SUCCESS);
    // This function writes capitals, unlike guidToText, so the two texts cannot be compared as
    // they are.
    EXPECT_EQ(std::u16string(text.Buffer, text.Length / 2), u"{12345678-9ABC-DEF0-0102-030405060708}");
    // The text was allocated by the conversion and has to be given back; the buffer is then null.
    freeString(&text);
    EXPECT_EQ(text.Buffer, nullptr);

    EXPECT_EQ(ntdll<PFN_NtShutdownSystem>("NtShutdownSystem")(ShutdownReboot), STATUS_PRIVILEGE_NOT_HELD);
    // The answer comes without a look at the arguments, which are null here.
    EXPECT_EQ(ntdll<PFN_NtCancelIoFile>("NtCancelIoFile")(nullptr, nullptr), STATUS_NOT_IMPLEMENTED);
}

} // namespace
