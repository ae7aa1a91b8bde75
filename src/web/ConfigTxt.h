#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The configuration index: "<version>*<md5 of the archive>*<archive url>".
class ConfigTxt {
public:
    explicit ConfigTxt(const QByteArray &text);

    // Throws CanNotParseConfigTxtException.
    void parse();

    int version() const { return m_version; }
    QString md5() const { return m_md5; }
    QUrl zipUrl() const { return m_zipUrl; }

    // Whether the recorded installation ("config/version") is older.
    bool isNewerThanInstalled() const;

private:
    QByteArray m_raw;
    int m_version = 0;
    QString m_md5;
    QUrl m_zipUrl;
};
