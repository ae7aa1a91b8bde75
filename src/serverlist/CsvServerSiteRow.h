#pragma once

#include "model/GeoLocation.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One data row of configs2.csv: "Country;City;TCP;UDP;STEALTH;BITTORRENT;
// LATITUDE;LONGITUDE;SHADOWSOCKS". Despite the header's labels the third field
// is the UDP file and the fourth the TCP file; the data and this reader agree.
class CsvServerSiteRow {
public:
    // The row of one line of the file, trimmed here. Nothing for a header line
    // (one beginning with "country" in any case, wherever it stands), and
    // nothing, with a debug line naming lineNumber, for a line too short to
    // name a site.
    static std::optional<CsvServerSiteRow> parse(const QByteArray &line, int lineNumber);
    // The same for the bytes of a line inside a larger buffer, read in place.
    static std::optional<CsvServerSiteRow> parse(const char *line, int size, int lineNumber);

    QString countryCode() const { return m_countryCode; }
    QString city() const { return m_city; }
    QString udpConfigFile() const { return m_udpConfigFile; }
    QString tcpConfigFile() const { return m_tcpConfigFile; }
    bool isStealth() const { return m_stealth; }
    bool isBitTorrent() const { return m_bitTorrent; }
    // 0, 0 unless the row has both coordinates and both read as numbers.
    GeoLocation geoLocation() const { return m_geoLocation; }
    // A true ninth field: the site's ShadowSocks servers are offered.
    bool hasShadowSocks() const { return m_shadowSocks; }

private:
    CsvServerSiteRow() = default;

    QString m_countryCode;
    QString m_city;
    QString m_udpConfigFile;
    QString m_tcpConfigFile;
    bool m_stealth = false;
    bool m_bitTorrent = false;
    GeoLocation m_geoLocation;
    bool m_shadowSocks = false;
};

// "YES" or "TRUE" in any case, exactly; everything else is false.
bool parseCsvFlag(const QString &text);

// Both texts as locale-independent numbers; a text that is not one is logged
// and the location falls back to 0, 0. Infinite and not-a-number values are
// not coordinates and count as not numbers.
GeoLocation parseCsvLocation(const QString &latitude, const QString &longitude);
