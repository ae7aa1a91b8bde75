/*
 * Loads the font data on first use, caches the outcome and sets the application font from it. Both
 * public methods go through loadedFont, so either may be called first.
 */
#include "gui/RobotoFont.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

// The font's resources are compiled into this static library; nothing else
// refers to them, so the linker would drop them without this call.
static void registerRobotoResource()
{
    // The macro declares an external function, so it must be used outside any namespace.
    Q_INIT_RESOURCE(roboto);
}

namespace {

// Kept apart from -1 because apply() stops only when the data could not be read.
constexpr int notRead = -2;
constexpr int refused = -1;

int addFontData()
{
    registerRobotoResource();
    const QString name = QStringLiteral(":/resources/Roboto-Regular.ttf");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << name + QStringLiteral(" unavailable");
        return notRead;
    }
    const QByteArray data = file.readAll();
    if (data.isEmpty()) {
        qDebug().noquote() << name + QStringLiteral(" not read or empty");
        return notRead;
    }
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id == refused)
        qDebug() << "KelvoranFrontendRunnable: Roboto could not be loaded";
    return id;
}

int loadedFont()
{
    // A failure is cached as well: later calls neither retry nor log again.
    static const int id = addFontData();
    return id;
}

} // namespace

void RobotoFont::apply()
{
    if (loadedFont() == notRead)
        return;
    QFont font;
    font.setFamily(QStringLiteral("Roboto"));
    QApplication::setFont(font);
}

int RobotoFont::applicationFontId()
{
    // Turns -2 into -1 and leaves real ids, which start at 0, unchanged.
    return qMax(loadedFont(), refused);
}
