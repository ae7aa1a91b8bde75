#include "ScreenText.h"
#include "ToolRun.h"

#include <QBuffer>
#include <QRegularExpression>

namespace kelvoran::test {

QString ScreenText::read(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return {};
    QString text;
    if (runTool("tesseract", { "stdin", "stdout", "--psm", "6", "--dpi", "300" }, &text, png) != 0)
        return {};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.toLower().remove(space);
}

} // namespace kelvoran::test
