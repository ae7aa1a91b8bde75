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
    // The reader's own threads only slow it down on a busy machine, down to
    // beyond the tool's time bound.
    QString text;
    if (runTool("env",
            { "OMP_THREAD_LIMIT=1", "tesseract", "stdin", "stdout", "--psm", "6", "--dpi", "300" },
            &text, png)
        != 0)
        return {};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.toLower().remove(space);
}

} // namespace kelvoran::test
