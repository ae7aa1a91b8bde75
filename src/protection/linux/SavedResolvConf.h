#pragma once

#include "settings/Settings.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What /etc/resolv.conf was when a DNS layer was pushed.
struct ResolvConfRecord {
    bool isSymlink = false;
    // The link's text as stored in the link; relative targets stay relative.
    QString symlinkTarget;
    bool fileExists = false;
    bool hasContent = false;
    // The file's bytes, so a restore gives back exactly what was there.
    QByteArray content;
};

// The copies of /etc/resolv.conf in the user's settings file, one per DNS
// layer, under the top-level group "saved-resolv-conf". They outlive the
// process so the clean-up after a crash can put the user's file back.
class SavedResolvConf : public Settings {
public:
    SavedResolvConf() = default;

    // Replaces every key of the purpose's record.
    void write(const QString &purpose, const ResolvConfRecord &record);
    // Nothing when the purpose's record holds no key.
    std::optional<ResolvConfRecord> read(const QString &purpose);

private:
    class RecordScope;
};
