/*
 * Builds the default set of values the lab's fakes run on: keys and salt from the test key header,
 * login and addresses from NetworkLab, and JSON objects for the account, version, location and
 * advertisement answers. ProviderLab takes the result as its default settings. Since hosts and
 * credentials are read from NetworkLab on every call, the answers follow a change made there.
 */
#include "ProviderSettings.h"

#include "NetworkLab.h"
#include "provider/ProviderTestKeys.h"

#include <QFile>
#include <QJsonArray>

namespace kelvoran::test {

namespace {

// The smallest PNG: one transparent pixel.
const char onePixel[] = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60"
                        "e6kgAAAABJRU5ErkJggg==";

} // namespace

ProviderSettings ProviderSettings::testValues()
{
    ProviderSettings settings;
    // Only the seed is base64 and becomes raw bytes; the other keys are kept as the text they are
    // written in.
    settings.signingSeed = QByteArray::fromBase64(providerkeys::signingSeed);
    settings.checksumKey = QString::fromLatin1(providerkeys::checksumKey);
    settings.announcementKey = QString::fromLatin1(providerkeys::announcementKey);
    settings.accountSalt = QString::fromLatin1(providerkeys::accountSalt);
    settings.user = NetworkLab::user();
    settings.password = NetworkLab::password();
    // The second server doubles as the account's dedicated one, so NetworkLab must list at least
    // two addresses.
    const QString dedicated = NetworkLab::serverAddresses()[1];
    settings.account = QJsonObject {
        { "logo", "https://" + NetworkLab::webHost() + "/logo.png" },
        { "security-token", "lab-security-token-7f3a" },
        { "ips",
            QJsonArray { QJsonObject { { "Dedicated", dedicated }, { "server", dedicated },
                { "port", "1194" }, { "protocol", "UDP" }, { "type", "dedicated" },
                { "tunnel-type", "OpenVPN WireGuard" }, { "wireguard-port", "1443" },
                { "wireguard-privatekey", "6JLr7UB501tA+h4h0NzdkIZGeYSbam8iKJQV1BRUJw5=" } } } },
        { "nextduedate", "2030-01-31" },
    };
    settings.version = QJsonObject {
        { "current-version", "v99.0.0" },
        { "download-url", "https://" + NetworkLab::webHost() + "/download" },
        { "changelog-url", "https://" + NetworkLab::webHost() + "/changelog" },
    };
    // Coordinates are JSON strings, while the ids and timeouts below are numbers.
    settings.location = QJsonObject { { "latitude", "32.78" }, { "longitude", "-96.80" },
        { "country_code3", "USA" } };
    settings.advertisement = QJsonObject {
        { "banner", QJsonObject { { "bid", 7 }, { "btext", "Lab banner" }, { "btimeout", 60 } } },
        { "announcement",
            QJsonObject { { "aid", 8 }, { "atitle", "Lab announcement" },
                { "aimg", QString("data:image/png;base64,") + onePixel },
                { "atext", "Announced by the lab" }, { "atimeout", 120 } } },
    };
    // A logo of the shape a provider's is: wider than high, drawn smaller
    // than the space the screens give it.
    QFile logo(QStringLiteral(KELVORAN_LAB_LOGO));
    // An unreadable file is not reported: the logo then keeps its initial value.
    if (logo.open(QIODevice::ReadOnly))
        settings.logo = logo.readAll();
    return settings;
}

} // namespace kelvoran::test
