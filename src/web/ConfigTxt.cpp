/*
 * Splits the index text into version, digest and archive address, then compares that version with
 * the recorded installation. parse has to succeed before isNewerThanInstalled means anything,
 * since the version is 0 until then.
 */
#include "web/ConfigTxt.h"

#include "settings/Settings.h"
#include "web/CanNotParseConfigTxtException.h"

#include <QDebug>

ConfigTxt::ConfigTxt(const QByteArray &text) : m_raw(text) { }

// Clears the earlier results first and assigns the new ones only after every check, so a throw
// leaves version 0 and an empty digest and address.
void ConfigTxt::parse()
{
    m_version = 0;
    m_md5 = QString();
    m_zipUrl.clear();
    // split keeps empty parts, so "7**" has three fields and fails only later, at the empty
    // address.
    const QList<QByteArray> parts = m_raw.split('*');
    if (parts.size() != 3) {
        qDebug() << "config.txt must have exactly 3 fields" << m_raw;
        throw CanNotParseConfigTxtException(
            QStringLiteral("config.txt must have exactly 3 fields"));
    }
    bool ok = false;
    const int version = parts[0].toInt(&ok, 10);
    if (!ok) {
        qDebug() << "Error parsing version: " << parts[0];
        throw CanNotParseConfigTxtException(
            QStringLiteral("Invalid version: %1").arg(QString::fromLatin1(parts[0])));
    }
    const QString url = QString::fromLatin1(parts[2]);
    QUrl zipUrl(url, QUrl::TolerantMode);
    if (!zipUrl.isValid()) {
        qDebug() << "Error parsing url to config.zip: " << url;
        throw CanNotParseConfigTxtException(
            QStringLiteral("Invalid URL to config.zip: %1").arg(url));
    }
    // Whatever scheme the index names, the archive address becomes https.
    zipUrl.setScheme(QStringLiteral("https"));
    m_version = version;
    m_md5 = QString::fromLatin1(parts[1]);
    m_zipUrl = zipUrl;
}

// No recorded version counts as older; an equal one does not, so 12 against 12 gives false.
bool ConfigTxt::isNewerThanInstalled() const
{
    const std::optional<int> installed = Settings().installedConfigVersion();
    if (!installed) {
        qDebug() << "Can not read current version, triggering download of config.zip";
        return true;
    }
    if (*installed >= m_version) {
        qDebug() << "No new config.zip version available";
        return false;
    }
    qDebug() << QStringLiteral(
        "Detected version increment (%1 > %2), triggering download of config.zip")
                    .arg(m_version)
                    .arg(*installed);
    return true;
}
