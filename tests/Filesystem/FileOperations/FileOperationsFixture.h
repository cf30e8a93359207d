// Drive T: of a test machine served by a file-access manager registered with
// a service manager, and the file operations service over it.
#pragma once

#include "../../Platform/HostFileTestSupport.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Utilities/ConfigurationServer.h"

#include <sys/stat.h>

#include <memory>

namespace FileOperationsTest {

// The members depend on one another in the order SetUp builds them: enumerator, manager over it,
// service manager, then the service that takes the service manager by reference.
class ServiceTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        services_->addObject(new Tovra::Utilities::ConfigurationServer(), false);
        manager_ = new Tovra::Filesystem::LfoFilesystemManagerImp(&roots_);
        services_->addObject(manager_, false);
        service_ = std::make_unique<Corvane::CorvaneService>(*services_);
    }
    void TearDown() override
    {
        // The service was built on *services_, so it goes first. The host folder goes last, after
        // everything that worked on files in it.
        service_.reset();
        services_.reset();
        HostFolderTest::TearDown();
    }
    // A failed ASSERT_EQ returns from this helper, not from the calling test, which goes on with
    // the failure recorded.
    void makeDirectory(const std::string& name) { ASSERT_EQ(::mkdir((dir_ + "/" + name).c_str(), 0777), 0); }
    struct stat statOf(const std::string& name)
    {
        // lstat describes a symbolic link itself, not its target.
        struct stat st{};
        ::lstat((dir_ + "/" + name).c_str(), &st);
        return st;
    }

    Tovra::Filesystem::Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
    // Borrowed: the fixture never deletes it, and it must not be used once services_ has been
    // reset.
    Tovra::Filesystem::LfoFilesystemManagerImp* manager_ = nullptr;
    std::unique_ptr<Corvane::CorvaneService> service_;
};

} // namespace FileOperationsTest
