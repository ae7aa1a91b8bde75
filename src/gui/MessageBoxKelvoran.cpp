/*
 * Loads the title, icon and four pictures once in the constructor, then copies them to each box.
 * The pixmaps need an existing QGuiApplication, so the style must be made after it.
 */
#include "gui/MessageBoxKelvoran.h"

namespace {

QPixmap boxPicture(const QString &resource)
{
    // Both sides are forced to 30, so a 60 x 40 source becomes 30 x 30 and is distorted. A
    // resource that fails to load stays a null pixmap.
    return QPixmap(resource).scaled(MessageBoxKelvoran::pictureSize,
        MessageBoxKelvoran::pictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

MessageBoxKelvoran::MessageBoxKelvoran()
{
    m_title = QStringLiteral("Kelvoran");
    m_windowIcon = QIcon(QStringLiteral(":/images/kelvoran.png"));
    m_informationPicture
        = boxPicture(QStringLiteral(":/faicons/information-button-white-background.png"));
    m_questionPicture
        = boxPicture(QStringLiteral(":/faicons/question-mark-on-a-circular-white-background.png"));
    m_warningPicture = boxPicture(
        QStringLiteral(":/faicons/warning-sign-on-a-triangular-background-orange.png"));
    m_criticalPicture = boxPicture(
        QStringLiteral(":/faicons/minus-sign-inside-a-black-circle-red-and-white.png"));
}

void MessageBoxKelvoran::decorate(const QSharedPointer<QMessageBox> &box)
{
    box->setWindowTitle(m_title);
    box->setWindowIcon(m_windowIcon);
    box->setStyleSheet(m_styleSheet);
}

void MessageBoxKelvoran::setIcon(const QSharedPointer<QMessageBox> &box, int iconType)
{
    const QPixmap typePicture = picture(iconType);
    // Null means a type outside 1 to 4 or a picture that did not load; the box then gets no
    // picture.
    if (!typePicture.isNull())
        box->setIconPixmap(typePicture);
}
