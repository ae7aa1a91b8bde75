/*
 * Feeds a QML pop-up window with announcements. An incoming message is turned into a temporary
 * picture file and two texts, which reach the QML side through properties and their change
 * signals. The stored hide setting then decides whether the window appears, and closing the pop-up
 * writes that setting back.
 */
#include "gui/QmlAdvertisementPopUpModel.h"

#include "gui/openLink.h"
#include "gui/withoutImages.h"
#include "messaging/AdvertisementMessage.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>

QmlAdvertisementPopUpModel::QmlAdvertisementPopUpModel(QObject *parent) : QObject(parent)
{
    // Must precede setSource, since the engine takes its network managers from the factory once
    // loading begins.
    m_view.engine()->setNetworkAccessManagerFactory(&m_networkFactory);
    m_view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Set before the source is loaded so that the document's bindings find the name on their first
    // evaluation.
    m_view.rootContext()->setContextProperty(QStringLiteral("qmlAdvertisementPopUpModel"), this);
    m_view.setSource(QUrl(QStringLiteral("qrc:qml/QmlAdvertisementPopUp.qml")));
    m_view.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    const QSize size = m_view.geometry().size();
    // Equal minimum and maximum sizes fix the window at the size it has after loading.
    m_view.setMinimumSize(size);
    m_view.setMaximumSize(size);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // right() is left + width - 1: on a 1920 x 1080 screen at the origin, a 300 x 200 window goes
    // to x 1619, y 879.
    m_view.setGeometry(screen.right() - size.width(), screen.bottom() - size.height(), size.width(),
        size.height());
}

void QmlAdvertisementPopUpModel::advertisement(const AdvertisementMessage &message)
{
    qDebug() << "QmlAdvertisementPopUpModel::advertisement - Banner: " << message.banner().text();
    qDebug() << "QmlAdvertisementPopUpModel::advertisement - Announcement Title: "
             << message.announcement().title();
    qDebug() << "QmlAdvertisementPopUpModel::advertisement - Announcement Text: "
             << message.announcement().text();
    // Replacing the object deletes the previous picture file. The new file has a name of its own,
    // so the source URL changes and QML loads the new picture.
    m_imageFile.reset(new QTemporaryFile);
    if (m_imageFile->open()) {
        m_imageFile->write(
            QByteArray::fromBase64(message.announcement().imageBase64().toLocal8Bit()));
        // Flushes the data so the picture can be read by path; the file stays on disk as long as
        // m_imageFile holds it.
        m_imageFile->close();
    }
    setImageSource(QUrl::fromLocalFile(QFileInfo(m_imageFile->fileName()).absoluteFilePath()));
    setAdsTitle(message.announcement().title());
    setAdsText(message.announcement().text());
    const bool hide = GuiSettings().hideAdvertisements();
    // Brings the check box back to the stored setting, discarding a tick that was never saved by
    // closePopUp.
    setDoNotShowAgainChecked(hide);
    if (!hide)
        showPopUp();
}

void QmlAdvertisementPopUpModel::showPopUp()
{
    m_view.show();
    m_view.requestActivate();
    m_view.raise();
}

void QmlAdvertisementPopUpModel::setImageSource(const QUrl &source)
{
    if (source == m_imageSource)
        return;
    m_imageSource = source;
    emit imageSourceChanged();
}

void QmlAdvertisementPopUpModel::setAdsTitle(const QString &title)
{
    const QString shown = withoutImages(title);
    // Compares the stripped text, so titles that differ only in their pictures emit nothing.
    if (shown == m_adsTitle)
        return;
    m_adsTitle = shown;
    emit adsTitleChanged();
}

void QmlAdvertisementPopUpModel::setAdsText(const QString &text)
{
    const QString shown = withoutImages(text);
    if (shown == m_adsText)
        return;
    m_adsText = shown;
    emit adsTextChanged();
}

void QmlAdvertisementPopUpModel::setDoNotShowAgainChecked(bool checked)
{
    if (checked == m_doNotShowAgainChecked)
        return;
    m_doNotShowAgainChecked = checked;
    emit doNotShowAgainCheckedChanged();
}

// The leading :: selects the free function; the bare name would find this method again.
void QmlAdvertisementPopUpModel::openLink(const QString &link)
{
    ::openLink(QUrl(link));
}

void QmlAdvertisementPopUpModel::closePopUp()
{
    // Writes an unticked box too, so this can also turn announcements back on for the next
    // advertisement() call.
    GuiSettings().setHideAdvertisements(m_doNotShowAgainChecked);
    m_view.hide();
}
