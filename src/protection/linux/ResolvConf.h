#pragma once

#include "base/AtomicFileWriter.h"
#include "os/DnsManager.h"

#include <QFile>

// Sets the system's name servers by rewriting /etc/resolv.conf, and keeps a
// copy of the file it replaces in root's state under each DNS layer, so every
// layer can be popped back to the file the machine had.
//
// Reads run with the user's ids, except that a save looks at the file as root
// and reads a regular file as root (never through a link), so a file only
// root may read is kept too. The file is replaced by renaming a new file over
// it, never written through whatever the path points to, and a restored link
// must pass resolvConfRecordProblem. Nothing is thrown; a save that keeps no
// whole copy says why, every other failure is one log line and the
// operation stops there.
class ResolvConf : public DnsManager {
public:
    ResolvConf();

    QList<QHostAddress> getDns() override;
    // Every link reports the system's name servers.
    QList<QHostAddress> getDnsOfInterface(const QString &interfaceName) override;
    // Fails also when the file is there but cannot be read: a record
    // without its content would put back an empty file.
    bool save(const QString &purpose, QString *problem) override;
    bool restore(const QString &purpose) override;
    // Writes the servers and keeps the replaced file as comment lines.
    void setDnsOfInterface(const QStringList &nameServers, const QString &interfaceName) override;
    void setGlobalDns(const QStringList &nameServers) override;

    void create(const QStringList &nameServers, bool appendReplaced);

    // The link's own text, or empty when the file is no link.
    QString readLinkTarget() const;
    // The lines of the file (through a link, of its target); empty when it
    // cannot be read.
    QStringList readLines();

private:
    QString path() const;
    // Puts a new file with these bytes, mode 0644, at the path in one step;
    // on failure the path keeps what it had.
    AtomicFileWriter::Result replaceWithFile(const QByteArray &content);

    QFile m_file;
};
