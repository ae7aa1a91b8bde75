// Runs the settings migration of the user's settings file and ends the process
// the moment step 8 to 9 asks for the network interfaces, as a crash would.

#include "NullOsAbstraction.h"
#include "SettingsMigrationFixture.h"
#include "TestMain.h"
#include "backend/KillSwitchInterfaceKeysImpl.h"
#include "serverlist/LegacyConnectSettingsConverterImpl.h"
#include "settings/BackendSettings.h"

#include <unistd.h>

namespace {

class EndingOsAbstraction : public NullOsAbstraction {
public:
    QList<NetworkInterfaceEntry> getNetworkInterfaces() override { _exit(interruptedExitCode); }
};

} // namespace

int main(int argc, char *argv[])
{
    kelvoran::test::setApplicationIdentity();
    QCoreApplication app(argc, argv);
    EndingOsAbstraction os;
    KillSwitchInterfaceKeysImpl interfaceKeys(os);
    BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());
    return 0;
}
