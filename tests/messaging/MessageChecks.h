#pragma once

#include "ConfigDirectory.h"
#include "model/JsonMessageException.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

namespace kelvoran::test {

// Runs a decoder and expects the codecs' one failure: JsonMessageException
// with "Json malformed".
template<typename Decode> void verifyMalformed(Decode decode)
{
    try {
        decode();
    } catch (const JsonMessageException &exception) {
        QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
        return;
    }
    QFAIL("the payload was accepted");
}

// One row per key of a complete payload, for the tables that drop each key in
// turn; rowPrefix tells the messages of one table apart.
inline void addMissingKeyRows(const QString &rowPrefix, const QJsonObject &complete)
{
    for (const QString &key : complete.keys())
        QTest::newRow(qPrintable(rowPrefix + ' ' + key)) << complete << key;
}

inline QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

inline QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

inline QJsonObject jsonObject(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("Bad JSON in a test: %s", qPrintable(error.errorString()));
    return document.object();
}

inline QJsonObject fixtureObject(const QString &name)
{
    QFile file(QStringLiteral(KELVORAN_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing fixture %s", qPrintable(name));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A catalogue of the one site "USA-Dallas", which the settings point at while
// it lives, so that OpenVPN parameters read from JSON find their site.
inline std::unique_ptr<ConfigDirectory> dallasCatalogue()
{
    auto directory = std::make_unique<ConfigDirectory>();
    for (const char *name : { "config5.json", "openconnect.json", "wireguard.json", "wstunnel.json",
             "usa-dallas-udp.ovpn", "usa-dallas-tcp.ovpn" })
        directory->addFixture(QStringLiteral("site-record-config/") + name, name);
    directory->write("configs2.csv",
        "Country;City;UDP;TCP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE;SHADOWSOCKS\n"
        "USA;Dallas;usa-dallas-udp.ovpn;usa-dallas-tcp.ovpn;no;no;32.78;-96.8;no\n");
    return directory;
}

// The OpenVPN parameters' JSON form with every key, for the catalogue's site.
inline QJsonObject openVpnParametersJson()
{
    return jsonObject(R"({"tunneltype": "OpenVPN", "serversite": "USA-Dallas",
        "connectvia": "UDP", "cipher": "AES-256-GCM", "port": 1194, "available-ports": [1194],
        "auth": "SHA512", "securetunnel-mode": "securetunnel-none", "shadowsocks-port": 0,
        "wstunnel-port": 0, "manage-route-program-check": true})");
}

inline QJsonObject openConnectParametersJson()
{
    return jsonObject(R"({"tunneltype": "OpenConnect", "serversite": "USA-Dallas",
        "connectvia": "TCP", "manage-route-program-check": false})");
}

inline QJsonObject wireGuardParametersJson()
{
    return jsonObject(R"({"tunneltype": "WireGuard", "serversite": "USA-Dallas", "port": 1443,
        "manage-route-program-check": true})");
}

} // namespace kelvoran::test
