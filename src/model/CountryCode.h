#pragma once

#include "model/GeoLocation.h"
#include "model/Region.h"

#include <QList>
#include <QObject>
#include <QString>

// A row of the built-in country table: codes, English name, flag resources,
// a reference point for distance sorting and the world region. Rows live until
// the process ends; everyone holds them by plain pointer.
class CountryCode : public QObject {
    Q_OBJECT

public:
    // Upper-cases both codes; the flags are named after the lower-cased alpha-2 code.
    CountryCode(const QString &alpha2Code, const QString &alpha3Code, const QString &name,
        Region region, double latitude, double longitude);
    // A country known only by its name, shown with the dedicated-IP flag.
    explicit CountryCode(const QString &name);
    // Codes stored as given, shown with the dedicated-IP flag.
    CountryCode(const QString &alpha2Code, const QString &alpha3Code, const QString &name);

    QString alpha2Code() const { return m_alpha2Code; }
    QString alpha3Code() const { return m_alpha3Code; }
    QString flagPngPath() const { return m_flagPngPath; }
    QString flagSvgPath() const { return m_flagSvgPath; }
    QString name() const { return m_name; }
    GeoLocation geoLocation() const { return m_location; }
    Region region() const { return m_region; }

    // Either code, in any letter case.
    bool matches(const QString &code) const;
    // The English name, exactly.
    bool hasName(const QString &name) const;

    // The row for a code or an English name; never null. The empty text gives
    // the no-country row, an unknown text a new row named after it.
    static const CountryCode *lookup(const QString &text);
    // The table in its order: the three pseudo-countries, the countries, then
    // the rows that lookups added.
    static QList<const CountryCode *> all();
    static QList<const CountryCode *> allSortedByName();

    static const CountryCode *unknownCountry();
    static const CountryCode *dedicatedIpCountry();
    static const CountryCode *portForwardIpCountry();
    static const CountryCode *randomServerCountry();

private:
    QString m_alpha2Code;
    QString m_alpha3Code;
    QString m_flagPngPath;
    QString m_flagSvgPath;
    QString m_name;
    GeoLocation m_location;
    Region m_region;
};
