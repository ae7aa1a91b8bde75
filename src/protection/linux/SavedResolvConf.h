#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What /etc/resolv.conf was when a DNS layer was pushed, as root saw it.
struct ResolvConfRecord {
    bool isSymlink = false;
    // The link's text as stored in the link; relative targets stay relative.
    QString symlinkTarget;
    bool fileExists = false;
    bool hasContent = false;
    // The file's bytes, so a restore gives back exactly what was there.
    QByteArray content;
};

// The copies of /etc/resolv.conf, one per DNS layer, in root's persistent
// state directory: root writes them back to /etc, so nothing the user can
// edit may take their place. They outlive the process, and a reboot as the
// file on disk does, so the clean-up after a crash or a power loss can put
// the machine's file back.
class SavedResolvConf {
public:
    // Replaces the purpose's record. False, with why, when the new record is
    // not in place whole; the purpose's earlier record is then left as it was.
    bool write(const QString &purpose, const ResolvConfRecord &record, QString *problem);
    // Nothing when the purpose has no record, or its record is damaged.
    std::optional<ResolvConfRecord> read(const QString &purpose);
};
