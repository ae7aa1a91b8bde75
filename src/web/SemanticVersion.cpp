#include "web/SemanticVersion.h"

#include <QRegularExpression>

SemanticVersion::SemanticVersion(
    int major, int minor, int patch, const QStringList &preRelease, const QStringList &build)
    : m_major(major), m_minor(minor), m_patch(patch), m_preRelease(preRelease), m_build(build)
{
}

SemanticVersion SemanticVersion::fromString(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^v?(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})"
        "(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?(?:\\+([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return SemanticVersion();
    const auto identifiers = [&match](int group) {
        const QString part = match.captured(group);
        return part.isEmpty() ? QStringList() : part.split(QLatin1Char('.'));
    };
    return SemanticVersion(match.captured(1).toInt(), match.captured(2).toInt(),
        match.captured(3).toInt(), identifiers(4), identifiers(5));
}

QString SemanticVersion::toString() const
{
    QString text = QStringLiteral("v%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
    if (!m_preRelease.isEmpty())
        text += QLatin1Char('-') + m_preRelease.join(QLatin1Char('.'));
    if (!m_build.isEmpty())
        text += QLatin1Char('+') + m_build.join(QLatin1Char('.'));
    return text;
}
