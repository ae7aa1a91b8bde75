#pragma once

#include <QPair>
#include <QString>

class QSettings;

// A point on the earth with the two-letter code of its country. A point with
// either coordinate exactly 0 stands for no location at all.
class GeoLocation {
public:
    GeoLocation() = default;
    GeoLocation(const QString &countryCode, double latitude, double longitude);

    bool isValid() const;

    // The country code takes no part in equality.
    bool operator==(const GeoLocation &other) const;
    bool operator!=(const GeoLocation &other) const { return !(*this == other); }
    GeoLocation &operator+=(const GeoLocation &other);

    void setCoordinates(double latitude, double longitude);
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    QString countryCode() const { return m_countryCode; }

    QString toString() const;
    // Both terms are scaled by the width; the height only places the equator.
    QPair<double, double> toMercator(int width, int height) const;
    // Great-circle distance in kilometres.
    double distanceTo(const GeoLocation &other) const;

    // Writes prefix-latitude, prefix-longitude and prefix-countrycode into the
    // group the settings have open.
    void save(QSettings &settings, const QString &prefix) const;
    static GeoLocation load(const QSettings &settings, const QString &prefix);

private:
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    QString m_countryCode;
};
