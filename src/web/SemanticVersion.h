#pragma once

#include <QString>
#include <QStringList>

// A program version as "v1.2.3-pre.release+build.ids"; the leading "v" is
// optional when read. Text that is no such version reads as 0.0.0.
class SemanticVersion {
public:
    SemanticVersion() = default;
    SemanticVersion(int major, int minor, int patch, const QStringList &preRelease = {},
        const QStringList &build = {});

    static SemanticVersion fromString(const QString &text);
    // The full form, with pre-release and build identifiers when present.
    QString toString() const;

    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    QStringList preRelease() const { return m_preRelease; }
    QStringList build() const { return m_build; }

private:
    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
    QStringList m_preRelease;
    QStringList m_build;
};
