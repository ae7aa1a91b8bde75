/*
 * Builds a server catalogue of any size from the row number alone, so the same count always gives
 * the same four files. A row stands for one site: its city name comes from the number and its
 * country from the number modulo 20. The CSV and JSON builders share that rule, which is how a
 * JSON entry finds its CSV row; a change to it in one builder has to be made in all.
 */
#include "GeneratedCatalogue.h"

#include "ConfigDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

namespace {

const QStringList countries { "USA", "CAN", "DEU", "FRA", "GBR", "NLD", "SWE", "JPN", "AUS", "BRA",
    "ZAF", "IND", "SGP", "ESP", "ITA", "CHE", "POL", "MEX", "ARE", "KOR" };

QString city(int row)
{
    return QStringLiteral("City%1").arg(row);
}

QByteArray csv(int rows)
{
    QByteArray text = "Country;City;TCP;UDP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE;SHADOWSOCKS\r\n";
    for (int row = 0; row < rows; ++row) {
        const QString countryCode = countries.at(row % countries.size());
        // The first arg call fills %1 to %6 at once, the later ones %7 to %9. Row 1 gives CAN,
        // City1, no stealth, BitTorrent YES, -59.0000, -169.0000 and no ShadowSocks.
        text += QStringLiteral("%1;%2;%3-%4-udp.ovpn;%3-%4-tcp.ovpn;%5;%6;%7;%8;%9\r\n")
                    .arg(countryCode, city(row), countryCode.toLower(), city(row).toLower(),
                        row % 3 ? "no" : "yes", row % 2 ? "YES" : "NO")
                    .arg(-60.0 + (row % 120), 0, 'f', 4)
                    .arg(-170.0 + (row % 340), 0, 'f', 4)
                    .arg(row % 4 ? "no" : "yes")
                    .toUtf8();
    }
    return text;
}

QJsonObject cipher(const char *protocol, int port, bool isDefault)
{
    return QJsonObject { { "cipher", "AES-256-GCM" },
        { "ciphers", QJsonArray { "AES-256-GCM", "AES-128-GCM", "CHACHA20-POLY1305" } },
        { "protocol", protocol }, { "port", port }, { "auth", "SHA512" },
        { "tlscrypt", "ta-crypt.key" }, { "default", isDefault } };
}

QByteArray config5(int rows)
{
    const QJsonArray ciphers { cipher("UDP", 1194, true), cipher("UDP", 53, false),
        cipher("TCP", 443, false), cipher("TCP", 80, false) };
    const QJsonArray shadowSocks { QJsonObject {
        { "method", "chacha20-ietf-poly1305" }, { "serverPort", 8388 }, { "timeout", 300 } } };
    QJsonObject sites;
    // A few sites with options of their own, as the delivered file has.
    for (int row = 0; row < rows; row += 50) {
        // Rows 50 apart hit just two countries, USA and ZAF. Row 100 is in USA again, so the
        // object is read back and extended; a new one would drop City0.
        QJsonObject country = sites.value(countries.at(row % countries.size())).toObject();
        country.insert(city(row),
            QJsonObject { { "supportedCiphers", QJsonArray { cipher("UDP", 1195, true) } } });
        sites.insert(countries.at(row % countries.size()), country);
    }
    return QJsonDocument(QJsonObject { { "default",
                                           QJsonObject { { "supportedCiphers", ciphers },
                                               { "supportedShadowShocksConfigs", shadowSocks } } },
                             { "serverSites", sites } })
        .toJson();
}

// About 200 cities, as in the delivered files of under 25 kB: half of them
// cities of configs2.csv, half of the list's own.
QByteArray serverList(int rows, const QString &prefix)
{
    constexpr int listedCities = 100;
    // 2000 rows give a step of 20 and 100 listed rows. Below 100 rows the division gives 0, and
    // the loop would never end without the lower bound of 1.
    const int step = std::max(1, rows / listedCities);
    QJsonObject sites;
    for (int row = 0; row < rows; row += step) {
        const QString countryCode = countries.at(row % countries.size());
        QJsonObject country = sites.value(countryCode).toObject();
        const QJsonObject entry {
            { "servers",
                QJsonArray { prefix + city(row) + ".example", prefix + city(row) + "-2.example" } },
            { "ports", QJsonArray { 443, 1443, 51820 } }
        };
        // The same entry goes in twice: City0 is also in the CSV file, ocCity0 is known to this
        // list alone.
        country.insert(city(row), entry);
        country.insert(prefix + city(row), entry);
        sites.insert(countryCode, country);
    }
    return QJsonDocument(
        QJsonObject { { "default", QJsonObject { { "port", 443 } } }, { "serverSites", sites } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

void writeGeneratedCatalogue(ConfigDirectory &directory, int rows)
{
    directory.write(QStringLiteral("configs2.csv"), csv(rows));
    directory.write(QStringLiteral("config5.json"), config5(rows));
    directory.write(QStringLiteral("openconnect.json"), serverList(rows, QStringLiteral("oc")));
    directory.write(QStringLiteral("wireguard.json"), serverList(rows, QStringLiteral("wg")));
}
