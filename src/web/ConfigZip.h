#pragma once

#include <QByteArray>
#include <QString>

// Verifies one configuration archive against its index's MD5 and installs
// it as "configs" in the application data location, all or nothing: the
// entries go into a fresh staging directory beside it, which replaces the
// installed directory in one rename once every file is written (two where the
// file system cannot exchange directories); only then is the installation
// recorded in the settings group "config".
class ConfigZip {
public:
    ConfigZip(const QByteArray &archive, const QString &expectedMd5, int version);

    // True when installed, false when the MD5 differs (nothing written).
    // Throws ConfigZipWriteException; the installed bundle then stays.
    bool execute();

private:
    QByteArray m_archive;
    QString m_expectedMd5;
    int m_version;
};
