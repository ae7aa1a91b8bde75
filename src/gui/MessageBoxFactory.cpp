/*
 * Holds the process-wide style and hands it to the box builders, creating a plain one on first use
 * if none was installed. The style is released when the application object goes down.
 */
#include "gui/MessageBoxFactory.h"

#include "gui/MessageBoxBasic.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

QSharedPointer<MessageBoxFactory> &installedStyle()
{
    // Being local to the function, the pointer exists before its first use, even from another
    // file's static initialisation.
    static QSharedPointer<MessageBoxFactory> style;
    return style;
}

// Pictures and icons must go before the application object that made them.
void releaseInstalledStyle()
{
    installedStyle().reset();
}

} // namespace

QString MessageBoxFactory::styleSheet() const
{
    return m_styleSheet;
}

void MessageBoxFactory::setStyleSheet(const QString &styleSheet)
{
    m_styleSheet = styleSheet;
}

MessageBoxFactory *MessageBoxFactory::instance()
{
    if (!installedStyle()) {
        qDebug("Warning, MessageBoxStyle not set: use MessageBoxBasic");
        setInstance(QSharedPointer<MessageBoxBasic>::create());
    }
    return installedStyle().data();
}

void MessageBoxFactory::setInstance(const QSharedPointer<MessageBoxFactory> &style)
{
    // Drops the previous style, so a raw pointer from instance() must not be kept across this
    // call.
    installedStyle() = style;
    // Removing first leaves one registration, however often a style is installed.
    qRemovePostRoutine(releaseInstalledStyle);
    qAddPostRoutine(releaseInstalledStyle);
}

QPixmap MessageBoxFactory::picture(int iconType) const
{
    switch (iconType) {
    case 1:
        return m_informationPicture;
    case 2:
        return m_questionPicture;
    case 3:
        return m_warningPicture;
    case 4:
        return m_criticalPicture;
    default:
        return {};
    }
}
