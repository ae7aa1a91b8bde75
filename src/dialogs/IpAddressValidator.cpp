/*
 * Tidies the text of an IPv4 address, then grades it. The shaping comes first because the patterns
 * judge the shaped text, and the text is remembered before the first return so that the next call
 * can tell typing from deleting.
 */
#include "dialogs/IpAddressValidator.h"

#include "base/isDottedQuad.h"

#include <QRegularExpression>

namespace {

// Anchoring wraps the pattern as one group, so an alternative has to cover the whole text to
// match.
bool wholeMatch(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

const QString completeAddress = QStringLiteral(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
const QString groupEndsInThirdDigit = QStringLiteral(R"((\d{1,3}\.){0,2}\d{3})");
const QString onlyZeros = QStringLiteral(R"(0{1,3}\.?|)"
                                         R"(0{0,3}\.0{0,3}\.?|)"
                                         R"(0{0,3}\.0{0,3}\.0{0,3}\.?|)"
                                         R"(0{0,3}\.0{0,3}\.0{0,3}\.0{0,3})");
const QString partialAddress = QStringLiteral(R"(\d{0,3}\.?|)"
                                              R"(\d{0,3}\.\d{0,3}\.?|)"
                                              R"(\d{0,3}\.\d{0,3}\.\d{0,3}\.?|)"
                                              R"(\d{0,3}\.\d{0,3}\.\d{0,3}\.\d{0,3})");

} // namespace

QValidator::State IpAddressValidator::validate(QString &input, int &position) const
{
    // A dot typed after the added one folds into it: "192.." becomes "192.".
    input.replace(QRegularExpression(QStringLiteral(R"(\.+$)")), QStringLiteral("."));
    position = qMin(position, input.size());
    // Going from "19" to "192" gives "192."; the pattern allows at most two groups before the
    // last, so a fourth group gets no dot.
    if (previousText.size() < input.size() && wholeMatch(groupEndsInThirdDigit, input)) {
        const bool cursorAtEnd = position == input.size();
        input.append(QLatin1Char('.'));
        if (cursorAtEnd)
            ++position;
    }
    previousText = input;

    if (input == QLatin1String("0.0.0.0") || input == QLatin1String("255.255.255.255"))
        return Invalid;
    // Empty text does not match, since a lone first group needs a zero, and is graded Intermediate
    // below.
    if (wholeMatch(onlyZeros, input))
        return Invalid;
    if (!wholeMatch(partialAddress, input))
        return Invalid;
    if (!wholeMatch(completeAddress, input))
        return Intermediate;
    // A group above 255 or with a leading zero: the text is stored, compared
    // and connected to as typed, and other readers take "010" as octal.
    return isDottedQuad(input) ? Acceptable : Intermediate;
}
