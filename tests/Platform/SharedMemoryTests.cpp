#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string uniqueName(const char* what)
{
    return std::string("shmtest.") + what + "." + std::to_string(::getpid());
}

TEST(SharedMemoryTest, NamedMappingIsSharedBetweenHandlesAndViews)
{
    const std::string name = uniqueName("shared");
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    HANDLE opened = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, ("Local\\" + name).c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Tovra::Platform::isMappingOwnedByCurrentUser(opened), std::optional<bool>(true));

    auto* writer = static_cast<char*>(MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* reader = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 256));
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    std::strcpy(writer, "hello");
    EXPECT_STREQ(reader, "hello");

    EXPECT_TRUE(UnmapViewOfFile(writer));
    EXPECT_TRUE(UnmapViewOfFile(reader));
    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_TRUE(CloseHandle(created));

    // Gone with its creator's handle.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SharedMemoryTest, RefusedRequests)
{
    struct Case {
        const char* what;
        const char* name;
        DWORD error;
    };
    const std::string name = uniqueName("errors");
    const std::string missing = uniqueName("missing");
    const Case opens[] = {
        {"missing name", missing.c_str(), ERROR_FILE_NOT_FOUND},
        {"null name", nullptr, ERROR_INVALID_PARAMETER},
        {"empty name", "", ERROR_INVALID_PARAMETER},
        {"slash", "a/b", ERROR_INVALID_NAME},
        {"backslash", "Session\\a", ERROR_INVALID_NAME},
    };
    for (const Case& c : opens) {
        SetLastError(0);
        EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, c.name), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }

    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, 0x40u, 0, 16, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4097), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    HANDLE readOnly = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(Tovra::Platform::isMappingOwnedByCurrentUser(nullptr).has_value());

    EXPECT_TRUE(CloseHandle(readOnly));
    EXPECT_TRUE(CloseHandle(mapping));
}

TEST(SharedMemoryTest, UnnamedMappingIsPrivateToItsHandle)
{
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[99], 0);
    view[0] = 7;
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_EQ(view[0], 7) << "a view outlives the handle";
    EXPECT_TRUE(UnmapViewOfFile(view));
}

} // namespace
