/*
 * Reads, prints and orders program versions. Text is matched as a whole against one pattern, and
 * its dotted groups are split into identifier lists. Comparison walks the three numbers, then the
 * presence of a pre-release, then the pre-release identifiers, and stops at the first difference.
 * Build identifiers are printed but take no part in the order, so two versions that compare as 0
 * can still print differently.
 */
#include "web/SemanticVersion.h"

#include <QRegularExpression>
#include <utility>

namespace {

bool isNumber(const QString &identifier)
{
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    return digits.match(identifier).hasMatch();
}

// Numbers of any length: without leading zeros, the longer is the larger.
int compareNumbers(QString a, QString b)
{
    // The lookahead leaves one character standing: "007" becomes "7", and "000" becomes "0" rather
    // than an empty string.
    static const QRegularExpression leadingZeros(QStringLiteral("^0+(?=.)"));
    a.remove(leadingZeros);
    b.remove(leadingZeros);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Digit strings of equal length sort as text in the order of their values.
    return a.compare(b);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

int compareIdentifiers(const QString &a, const QString &b)
{
    // Two numbers compare by value, so "10" follows "9"; a number against a word compares as text.
    if (isNumber(a) && isNumber(b))
        return sign(compareNumbers(a, b));
    return sign(a.compare(b));
}

QStringList identifiers(const QString &group)
{
    // Empty identifiers ("1.2.3-a..b") are kept as they stand.
    return group.isEmpty() ? QStringList() : group.split(QLatin1Char('.'));
}

} // namespace

SemanticVersion::SemanticVersion(
    int major, int minor, int patch, const QStringList &preRelease, const QStringList &build)
    : m_major(major), m_minor(minor), m_patch(patch), m_preRelease(preRelease), m_build(build)
{
}

SemanticVersion SemanticVersion::fromString(const QString &text)
{
    // The whole text: "$" alone would also match before a final line feed.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(v?(\d+)\.(\d+)\.(\d+)(-([a-zA-Z0-9-.]+))?(\+([a-zA-Z0-9-.]+))?)")));
    // Groups 5 and 7 exclude the "-" and "+": "1.2.3-rc.1+b7" yields {"rc", "1"} and {"b7"}. An
    // absent group is captured as an empty string and becomes an empty list.
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return SemanticVersion();
    // A number too large for an int reads as 0.
    return SemanticVersion(match.captured(1).toInt(), match.captured(2).toInt(),
        match.captured(3).toInt(), identifiers(match.captured(5)), identifiers(match.captured(7)));
}

QString SemanticVersion::toShortString() const
{
    return QStringLiteral("v%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}

QString SemanticVersion::toString() const
{
    QString text = toShortString();
    if (!m_preRelease.isEmpty())
        text += QLatin1Char('-') + m_preRelease.join(QLatin1Char('.'));
    if (!m_build.isEmpty())
        text += QLatin1Char('+') + m_build.join(QLatin1Char('.'));
    return text;
}

// Returns -1, 0 or 1. When either side has no pre-release, the two emptiness flags are subtracted:
// 1.0.0 against 1.0.0-rc gives 1 - 0 = 1, and two releases give 0.
int SemanticVersion::compare(const SemanticVersion &other) const
{
    for (const auto &[mine, theirs] : { std::make_pair(m_major, other.m_major),
             std::make_pair(m_minor, other.m_minor), std::make_pair(m_patch, other.m_patch) }) {
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    // A release ranks above its pre-releases.
    if (m_preRelease.isEmpty() || other.m_preRelease.isEmpty())
        return int(m_preRelease.isEmpty()) - int(other.m_preRelease.isEmpty());
    const int common = qMin(m_preRelease.size(), other.m_preRelease.size());
    for (int index = 0; index < common; ++index) {
        if (const int order = compareIdentifiers(m_preRelease[index], other.m_preRelease[index]))
            return order;
    }
    // All shared identifiers are equal here, so the longer list wins: "rc.1" ranks above "rc".
    return sign(m_preRelease.size() - other.m_preRelease.size());
}
