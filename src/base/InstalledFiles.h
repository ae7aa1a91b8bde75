#pragma once

// The files the program looks up beside its executable, by the names they
// have there. The install rules put each of them in place, and the test of
// the installed layout reads this list, so that a helper cannot be added to
// the code without being installed. Plain C++: the launchers use it too.
namespace InstalledFiles {

constexpr char openVpnLauncher[] = "openvpn";
constexpr char openConnectLauncher[] = "openconnect";
constexpr char vpncScriptRelay[] = "vpnc-script";
constexpr char scrambleRelay[] = "scramble-relay";
constexpr char wsTunnel[] = "wstunnel-7_9_2-linux-amd64";
constexpr char stunnel542[] = "stunnel_5_42";
constexpr char stunnel557[] = "stunnel_5_57";
constexpr char ssLocal[] = "ss-local";
// The login-time entry the autostart option copies.
constexpr char startupEntry[] = "kelvoran-startup.desktop";

constexpr const char *required[] = { openVpnLauncher, openConnectLauncher, vpncScriptRelay,
    scrambleRelay, wsTunnel, stunnel542, stunnel557, ssLocal, startupEntry };

// Documents lie in a directory of their own beside the executable's directory.
constexpr char documentDirectory[] = "../doc";
// The page the login screens' forgot-password link opens.
constexpr char offlineWarningPage[] = "offline_warning.html";

constexpr const char *requiredDocuments[] = { offlineWarningPage };

// Read when present: a build may describe its flavour here.
constexpr char buildDescription[] = "build.conf";

} // namespace InstalledFiles
