#include "serverlist/StealthProxyList.h"

#include "base/UserFile.h"
#include "settings/BackendSettings.h"

#include <QByteArrayList>
#include <QDebug>
#include <QFile>
#include <QStringList>
#include <exception>
#include <functional>

namespace {

const QString fileName = QStringLiteral("configs-stealth-proxies.csv");

// One field's text up to its first NUL; a field the line lacks stays null.
QString field(const QByteArrayList &fields, int index)
{
    if (index >= fields.size())
        return QString();
    QByteArray bytes = fields.at(index);
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return bytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(bytes);
}

// Calls handleLine with the line number (header lines counted) and the fields
// of every data line of the deciphered list.
void forEachDataLine(const ProviderStreamKey &key,
    const std::function<void(int, const QByteArrayList &)> &handleLine)
{
    BackendSettings settings;
    if (!settings.hasConfigDir()) {
        qWarning() << "WARNING: configDir not set";
        return;
    }
    const QString path = settings.configDir().absoluteFilePath(fileName);
    const std::optional<QByteArray> read = UserFile::readOrWarn(path);
    if (!read) {
        qWarning() << "WARNING: Can't open " << path;
        return;
    }
    const QByteArray &enciphered = *read;

    QByteArray plain;
    try {
        plain = key.decipher(enciphered);
    } catch (const std::invalid_argument &error) {
        // The reason names sizes only, never the key.
        qWarning("Can't decipher %s: %s", qUtf8Printable(fileName), error.what());
        return;
    }

    QByteArrayList lines = plain.split('\n');
    // A final line end starts no further line, and an empty list has no line.
    if (lines.last().isEmpty())
        lines.removeLast();
    int lineNumber = 0;
    for (const QByteArray &rawLine : qAsConst(lines)) {
        ++lineNumber;
        const QByteArray line = rawLine.trimmed();
        if (line.toUpper().startsWith("COUNTRY"))
            continue;
        handleLine(lineNumber, line.split(';'));
    }
}

// The line itself stays out of the log: its fifth field is a password.
void reportRejectedLine(int lineNumber, const char *reason)
{
    qWarning("Can't parse %s, line %d: %s", qUtf8Printable(fileName), lineNumber, reason);
}

} // namespace

QList<StealthProxy> readStealthProxies(const ProviderStreamKey &key)
{
    QList<StealthProxy> proxies;
    forEachDataLine(key, [&proxies](int lineNumber, const QByteArrayList &fields) {
        try {
            proxies.append(StealthProxy(field(fields, 0), field(fields, 1), field(fields, 2),
                field(fields, 3), field(fields, 4), field(fields, 5)));
        } catch (const std::exception &error) {
            reportRejectedLine(lineNumber, error.what());
        }
    });
    return proxies;
}

QList<StealthServerLocation> readStealthServerLocations(const ProviderStreamKey &key)
{
    QList<StealthServerLocation> locations;
    forEachDataLine(key, [&locations](int, const QByteArrayList &fields) {
        locations.append(StealthServerLocation(field(fields, 0), field(fields, 1)));
    });
    return locations;
}
