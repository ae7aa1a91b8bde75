/*
 * Keeps IPv4 host routes as lines of text in root's state, so that they can be found again after a
 * crash. Store turns the record into a list of lines and back, while entryText() and parsedEntry()
 * translate between a line and a route. add() and remove() read the whole list, change it and
 * write it back; nothing is cached between calls. The destination serves as the key for replacing
 * and removing.
 */
#include "protection/SavedHostRoutes.h"

#include "base/isDottedQuad.h"
#include "base/isValidLinkName.h"
#include "os/linux/RootStateDirectory.h"

#include <QDebug>
#include <algorithm>
#include <optional>

namespace {

const QString recordName = QStringLiteral("host-routes");
const QString hostPrefix = QStringLiteral("/32");

QString entryText(const RecordedHostRoute &route)
{
    return route.destination.toString() + hostPrefix + QStringLiteral(" via ")
        + route.gateway.toString() + QStringLiteral(" dev ") + route.device;
}

std::optional<RecordedHostRoute> parsedEntry(const QString &text)
{
    // An entry has exactly five parts: the destination with "/32", "via", the gateway, "dev" and
    // the device. A doubled space gives an empty sixth part, and the entry is turned down.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 5 || parts.at(1) != QLatin1String("via")
        || parts.at(3) != QLatin1String("dev") || !parts.at(0).endsWith(hostPrefix))
        return std::nullopt;
    const QString destination = parts.at(0).chopped(hostPrefix.size());
    if (!isDottedQuad(destination) || !isDottedQuad(parts.at(2)) || !isValidLinkName(parts.at(4)))
        return std::nullopt;
    return RecordedHostRoute { QHostAddress(destination), QHostAddress(parts.at(2)), parts.at(4) };
}

// Tested before writing, so that add() does not record a route whose entry parsedEntry() would
// turn down later: such a route would be laid but not found again.
bool isRecordable(const RecordedHostRoute &route)
{
    return route.destination.protocol() == QAbstractSocket::IPv4Protocol
        && route.gateway.protocol() == QAbstractSocket::IPv4Protocol
        && isValidLinkName(route.device);
}

} // namespace

class SavedHostRoutes::Store {
public:
    QStringList entries()
    {
        const QByteArray content
            = RootStateDirectory::read(RootStateDirectory::Kind::Boot, recordName)
                  .value_or(QByteArray());
        // The record ends with a newline, and skipping empty parts keeps that from showing up as
        // an empty entry.
        return QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Written through at once: the record is only worth anything if it is
    // on disk when the route is laid.
    bool setEntries(const QStringList &entries, QString *problem = nullptr)
    {
        // No entries means no record, rather than an empty one. problem is not filled in on that
        // path; add(), which passes it, always has at least one entry.
        const bool written = entries.isEmpty()
            ? RootStateDirectory::remove(RootStateDirectory::Kind::Boot, recordName)
            : RootStateDirectory::write(RootStateDirectory::Kind::Boot, recordName,
                entries.join(QLatin1Char('\n')).toUtf8() + '\n', problem);
        if (!written)
            qWarning() << "Host route record: could not write it";
        return written;
    }
};

// A new route to a known destination replaces the old entry and goes to the end of the list, so a
// changed gateway does not leave two lines for one host. problem must not be null, since a refused
// route writes its reason there.
bool SavedHostRoutes::add(const RecordedHostRoute &route, QString *problem)
{
    if (!isRecordable(route)) {
        qWarning() << "Host route record: not recording a route to" << route.destination.toString();
        *problem = QStringLiteral("a route to %1 via %2 dev %3 cannot be recorded")
                       .arg(route.destination.toString(), route.gateway.toString(), route.device);
        return false;
    }
    Store store;
    QStringList entries;
    for (const QString &entry : store.entries()) {
        const std::optional<RecordedHostRoute> recorded = parsedEntry(entry);
        // Only a readable entry for the same destination gives way; a line that does not parse is
        // carried over unchanged.
        if (!recorded || recorded->destination != route.destination)
            entries.append(entry);
    }
    entries.append(entryText(route));
    return store.setEntries(entries, problem);
}

void SavedHostRoutes::remove(const QHostAddress &destination)
{
    Store store;
    QStringList entries = store.entries();
    const int before = entries.size();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                      [&](const QString &entry) {
                          const std::optional<RecordedHostRoute> recorded = parsedEntry(entry);
                          // The entry must parse before it can match, so malformed lines stay in
                          // the record here too.
                          return recorded && recorded->destination == destination;
                      }),
        entries.end());
    // Removing a destination that is not on record causes no write. When the last entry goes,
    // setEntries() gets an empty list and removes the record itself.
    if (entries.size() != before)
        store.setEntries(entries);
}

QList<RecordedHostRoute> SavedHostRoutes::routes()
{
    QList<RecordedHostRoute> routes;
    for (const QString &entry : Store().entries()) {
        const std::optional<RecordedHostRoute> route = parsedEntry(entry);
        if (route)
            routes.append(*route);
        else
            qWarning() << "Host route record: ignoring a malformed entry";
    }
    return routes;
}

void SavedHostRoutes::clear()
{
    Store().setEntries({});
}
