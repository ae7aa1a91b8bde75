#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// Replaces a file in one step. The content goes to a new file of a private
// name in the same directory, reaches the disk, and is then renamed over the
// old file, so a reader sees the old file or the new one, never a part of
// either; a failure, or a crash at any point, leaves the old file as it was.
// No link is followed: the new file is always one this writer made, and a link
// at the final name is itself replaced, its target left alone; unless the
// file is the user's, kept behind a link of hers (followLinks).
class AtomicFileWriter {
public:
    enum class Result {
        // The new content is at the path and on disk.
        Written,
        // No complete new file could be made; the path is untouched.
        NotWritten,
        // The new file was complete but could not be put at the path, which is untouched.
        NotReplaced,
        // Only with Placement::KeepExisting: something is at the path already.
        AlreadyExists,
        // The new content is at the path, but the directory could not be
        // synced: a crash now may still bring the old file back.
        NotSynced,
    };
    enum class Placement { Replace, KeepExisting };

    // The new file gets this mode whatever the umask.
    AtomicFileWriter(const QString &path, mode_t mode);

    // The new file's owner, e.g. the invoking user for a file made as root.
    void setOwner(uid_t user, gid_t group);
    // KeepExisting puts the new file in place only while nothing is at the
    // path, so of two writers racing for it the first one wins.
    void setPlacement(Placement placement);
    // Names the file relative to this open directory, which stays the
    // caller's, rather than through the path's directory: the file lands
    // where the descriptor is, whatever the path names by then.
    void setDirectory(int descriptor);
    // The user's file where she keeps it: a link at the path (and a link it
    // leads to) is followed, as any program of hers follows it, and the file
    // it leads to is replaced, in that file's directory; the link stays.
    // Only with her ids: where the calling thread's ids are raised, and with
    // a directory set, the link itself is replaced as ever.
    void followLinks();

    Result write(const QByteArray &content);
    // Why the last write failed: the step, the file and the system's message.
    QString errorString() const { return m_error; }
    // The private name the last write used for its new file; empty when it
    // failed before trying one.
    QString temporaryPath() const { return m_temporaryPath; }

private:
    // The file a write replaces: the path, or where its links lead.
    QString targetPath() const;
    Result fail(Result result, const QString &step, int error);
    int createTemporary(const QString &path, int directory);

    QString m_path;
    mode_t m_mode;
    struct Owner {
        uid_t user;
        gid_t group;
    };
    std::optional<Owner> m_owner;
    Placement m_placement = Placement::Replace;
    int m_directory = -1;
    bool m_followLinks = false;
    QString m_temporaryPath;
    QString m_error;
};
