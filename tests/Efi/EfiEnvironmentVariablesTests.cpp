// Firmware variable access over the machine's firmware folder, disabled by
// "Uefi::disable", and a BIOS machine without firmware variables.
#include "EfiTestSupport.h"

#include "Efi/EfiEnvironmentVariables.h"

#include <cstring>
#include <fstream>

using namespace Tovra::Efi;

namespace {

class EfiVariables : public EfiTest::FirmwareMachine {};

const char* errorCode(const ErrorRef& error)
{
    if (!error)
        return "none";
    if (auto* win32 = dynamic_cast<const Tovra::Core::ErrorWin32*>(error.get()))
        return win32->getErrorCode() == 1 ? "1" : win32->getErrorCode() == 203 ? "203" : "other";
    if (auto* text = dynamic_cast<const Tovra::Core::ErrorString*>(error.get()))
        return text->getText().c_str();
    return "other";
}

} // namespace

TEST_F(EfiVariables, ReadsWritesAndDeletesFirmwareVariables)
{
    EfiEnvironmentVariables& variables = EfiEnvironmentVariables::getInstance();
    EXPECT_EQ(&EfiEnvironmentVariables::getInstance(), &variables);
    EXPECT_TRUE(variables.isUefiFirmware());

    const std::uint16_t timeout = 5;
    EXPECT_TRUE(variables.set(u"Timeout", kEfiGlobalVariableGuid, &timeout, sizeof timeout));
    std::uint8_t buffer[16] = {};
    std::uint64_t count = 99;
    EXPECT_EQ(errorCode(variables.readVar(u"Timeout", kEfiGlobalVariableGuid, buffer, sizeof buffer, count)),
              std::string("none"));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(variables.get(u"Timeout", kEfiGlobalVariableGuid, buffer, sizeof buffer), 2u);

    // An empty variable reads as success with count 0; get cannot tell it from a failure.
    std::ofstream(dir_ + "/Empty-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::ios::binary).write("\x07\0\0\0", 4);
    count = 99;
    EXPECT_EQ(errorCode(variables.readVar(u"Empty", kEfiGlobalVariableGuid, buffer, sizeof buffer, count)),
              std::string("none"));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(variables.get(u"Missing", kEfiGlobalVariableGuid, buffer, sizeof buffer), 0u);
    EXPECT_EQ(errorCode(variables.readVar(u"Missing", kEfiGlobalVariableGuid, buffer, sizeof buffer, count)),
              std::string("203"));

    EXPECT_EQ(errorCode(variables.deleteVar(u"Timeout", kEfiGlobalVariableGuid)), std::string("none"));
    EXPECT_EQ(variables.get(u"Timeout", kEfiGlobalVariableGuid, buffer, sizeof buffer), 0u);

    // A new instance after destroy.
    EfiEnvironmentVariables::destroy();
    EXPECT_TRUE(EfiEnvironmentVariables::getInstance().isUefiFirmware());
}

TEST_F(EfiVariables, AMachineWithoutFirmwareVariablesIsNoUefiMachine)
{
    installMachine(false);
    EfiEnvironmentVariables& variables = EfiEnvironmentVariables::getInstance();
    EXPECT_FALSE(variables.isUefiFirmware());
    std::uint8_t buffer[4];
    std::uint64_t count = 0;
    EXPECT_EQ(errorCode(variables.readVar(u"Timeout", kEfiGlobalVariableGuid, buffer, sizeof buffer, count)),
              std::string("1"));
    EXPECT_FALSE(variables.set(u"Timeout", kEfiGlobalVariableGuid, buffer, sizeof buffer));
}

TEST_F(EfiVariables, DisabledAccessTouchesNoFirmware)
{
    settings_->setBool("Uefi::disable", true);
    EfiEnvironmentVariables& variables = EfiEnvironmentVariables::getInstance();
    EXPECT_FALSE(variables.isEnabled());
    EXPECT_FALSE(variables.isUefiFirmware());
    const std::uint16_t timeout = 5;
    EXPECT_EQ(errorCode(variables.writeVar(u"Timeout", kEfiGlobalVariableGuid, &timeout, sizeof timeout)),
              std::string("UEFI Variables Disabled"));
    std::uint64_t count = 77;
    std::uint8_t buffer[4];
    EXPECT_EQ(errorCode(variables.readVar(u"Timeout", kEfiGlobalVariableGuid, buffer, sizeof buffer, count)),
              std::string("UEFI Variables Disabled"));
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(::access((dir_ + "/Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c").c_str(), F_OK), -1);
}
