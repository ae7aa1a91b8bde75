#pragma once

#include <QString>
#include <QStringList>

// A program version as "v1.2.3-pre.release+build.ids"; the leading "v" is
// optional when read. Text that is no such version reads as 0.0.0.
//
// Versions order as releases do: by the numbers, then a release above its
// pre-releases, whose identifiers compare one by one (numbers as numbers,
// anything else as text) and a longer list above its own beginning. Build
// identifiers take no part.
class SemanticVersion {
public:
    SemanticVersion() = default;
    SemanticVersion(int major, int minor, int patch, const QStringList &preRelease = {},
        const QStringList &build = {});

    static SemanticVersion fromString(const QString &text);
    // The full form, with pre-release and build identifiers when present.
    QString toString() const;
    // "v1.2.3".
    QString toShortString() const;

    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    QStringList preRelease() const { return m_preRelease; }
    QStringList build() const { return m_build; }

    bool operator<(const SemanticVersion &other) const { return compare(other) < 0; }
    bool operator>(const SemanticVersion &other) const { return compare(other) > 0; }
    bool operator==(const SemanticVersion &other) const { return compare(other) == 0; }
    bool operator!=(const SemanticVersion &other) const { return compare(other) != 0; }

private:
    // Negative, zero or positive as this version is older, as old or newer.
    int compare(const SemanticVersion &other) const;

    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
    QStringList m_preRelease;
    QStringList m_build;
};
