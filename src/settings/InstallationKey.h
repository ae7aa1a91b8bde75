#pragma once

#include "base/AtomicFileWriter.h"
#include "settings/Salsa20.h"
#include "settings/SecretBox.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The secret of one installation under which the settings file keeps its
// secrets: 32 random bytes in a file of their own beside the settings file,
// readable by the invoking user only. It is never in the settings file and
// never part of the program. It is her file, read and written where she keeps
// it (through her link, UserFile), and never waited on.
//
// Each stored value gets a key of its own, derived from this secret and the
// value's name. Values are sealed (SecretBox); the older stream-enciphered
// form is still read.
class InstallationKey {
public:
    static constexpr int size = 32;

    // The key file that belongs to the settings file at settingsFilePath.
    explicit InstallationKey(const QString &settingsFilePath);

    QString filePath() const { return m_path; }

    // The key, or nothing when it is missing or unreadable (logged unless
    // simply missing).
    std::optional<QByteArray> load() const;

    // The key, made first when none exists or the file is damaged. created
    // tells whether a new key was made: values stored before are then lost.
    std::optional<QByteArray> loadOrCreate(bool *created) const;

    // The cipher of the older form of the stored value named valueName (its
    // path in the settings file, e.g. "login/credentials").
    static std::optional<Salsa20> cipherFor(const QByteArray &key, const QString &valueName);
    // The box that seals the value named valueName.
    static std::optional<SecretBox> boxFor(const QByteArray &key, const QString &valueName);

private:
    std::optional<QByteArray> create(AtomicFileWriter::Placement placement) const;

    QString m_path;
};
