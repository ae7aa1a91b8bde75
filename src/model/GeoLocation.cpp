/*
 * Does the arithmetic on points given in degrees: map projection, distance, and storage under a
 * key prefix. The calculations do not consult isValid(), so a point that stands for no location is
 * treated as lying at its stored coordinates.
 */
#include "model/GeoLocation.h"

#include <QSettings>
#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;
// The haversine formula is 2 * radius * asin(sqrt(h)), so the diameter takes the place of twice
// the radius.
constexpr double earthDiameterKm = 12742.0;

double radians(double degrees)
{
    return degrees * pi / 180.0;
}

double squaredSineOfHalf(double angle)
{
    const double sine = std::sin(angle / 2.0);
    return sine * sine;
}

QString key(const QString &prefix, const char *suffix)
{
    return prefix + QLatin1String(suffix);
}

} // namespace

GeoLocation::GeoLocation(const QString &countryCode, double latitude, double longitude)
    : m_latitude(latitude), m_longitude(longitude), m_countryCode(countryCode)
{
}

bool GeoLocation::isValid() const
{
    return m_latitude != 0.0 && m_longitude != 0.0;
}

bool GeoLocation::operator==(const GeoLocation &other) const
{
    return m_latitude == other.m_latitude && m_longitude == other.m_longitude;
}

// The country code of the left side stays, and the sums are not wrapped back into the range of
// degrees.
GeoLocation &GeoLocation::operator+=(const GeoLocation &other)
{
    m_latitude += other.m_latitude;
    m_longitude += other.m_longitude;
    return *this;
}

void GeoLocation::setCoordinates(double latitude, double longitude)
{
    m_latitude = latitude;
    m_longitude = longitude;
}

QString GeoLocation::toString() const
{
    return QString::asprintf("(%0.5f,%0.5f)", m_latitude, m_longitude);
}

QPair<double, double> GeoLocation::toMercator(int width, int height) const
{
    // Longitude -180 maps to 0 and 180 to the full width. At latitude 0 the logarithm is of 1, so
    // y is half the height; towards the poles it moves away from there without bound.
    const double x = (m_longitude + 180.0) * (width / 360.0);
    const double y = height * 0.5
        - std::log(std::tan(pi * m_latitude / 180.0 * 0.5 + pi / 4.0)) * width / (2.0 * pi);
    return { x, y };
}

double GeoLocation::distanceTo(const GeoLocation &other) const
{
    const double latitude1 = radians(m_latitude);
    const double latitude2 = radians(other.m_latitude);
    // From (0, 0) to (0, 90), h is 0.5, the arcsine is pi / 4 and the result is about 10007.5 km.
    const double h = squaredSineOfHalf(latitude2 - latitude1)
        + std::cos(latitude1) * std::cos(latitude2)
            * squaredSineOfHalf(radians(other.m_longitude) - radians(m_longitude));
    return earthDiameterKm * std::asin(std::sqrt(h));
}

void GeoLocation::save(QSettings &settings, const QString &prefix) const
{
    settings.setValue(key(prefix, "-latitude"), m_latitude);
    settings.setValue(key(prefix, "-longitude"), m_longitude);
    settings.setValue(key(prefix, "-countrycode"), m_countryCode);
}

// Missing keys read as 0, so a prefix that was never saved gives a point that isValid() rejects.
GeoLocation GeoLocation::load(const QSettings &settings, const QString &prefix)
{
    const QString countryCode = settings.value(key(prefix, "-countrycode"), QString()).toString();
    const double longitude = settings.value(key(prefix, "-longitude"), 0.0).toDouble();
    const double latitude = settings.value(key(prefix, "-latitude"), 0.0).toDouble();
    return GeoLocation(countryCode, latitude, longitude);
}
