#pragma once

#include "gui/RefusingNetworkAccessManagerFactory.h"

#include <QObject>
#include <QQuickView>
#include <QScopedPointer>
#include <QString>
#include <QTemporaryFile>
#include <QUrl>

class AdvertisementMessage;

// The announcement pop-up: a small frameless window of its own in the
// bottom-right corner of the primary screen, with the announcement's picture,
// title and text. While "hide-advertisements" is on it takes announcements in
// but stays hidden.
class QmlAdvertisementPopUpModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl imageSource READ imageSource WRITE setImageSource NOTIFY imageSourceChanged)
    Q_PROPERTY(QString adsTitle READ adsTitle WRITE setAdsTitle NOTIFY adsTitleChanged)
    Q_PROPERTY(QString adsText READ adsText WRITE setAdsText NOTIFY adsTextChanged)
    Q_PROPERTY(bool doNotShowAgainChecked READ doNotShowAgainChecked WRITE setDoNotShowAgainChecked
            NOTIFY doNotShowAgainCheckedChanged)

public:
    // Builds and places the window; does not show it.
    explicit QmlAdvertisementPopUpModel(QObject *parent);

    void advertisement(const AdvertisementMessage &message);
    void showPopUp();

    // The window, for the tests that look at it.
    QQuickView &view() { return m_view; }

    QUrl imageSource() const { return m_imageSource; }
    QString adsTitle() const { return m_adsTitle; }
    QString adsText() const { return m_adsText; }
    bool doNotShowAgainChecked() const { return m_doNotShowAgainChecked; }
    // Each emits only when the value changes.
    void setImageSource(const QUrl &source);
    // Title and text lose their pictures: they come from a web service.
    void setAdsTitle(const QString &title);
    void setAdsText(const QString &text);
    void setDoNotShowAgainChecked(bool checked);

    // The text's links go through here, never straight to the desktop.
    Q_INVOKABLE void openLink(const QString &link);

signals:
    void imageSourceChanged();
    void adsTitleChanged();
    void adsTextChanged();
    void doNotShowAgainCheckedChanged();

public slots:
    // Stores the check box into "hide-advertisements" and hides the window.
    void closePopUp();

private:
    // Outlives the view's engine, which uses it.
    RefusingNetworkAccessManagerFactory m_networkFactory;
    QQuickView m_view;
    QScopedPointer<QTemporaryFile> m_imageFile;
    QUrl m_imageSource;
    QString m_adsTitle;
    QString m_adsText;
    bool m_doNotShowAgainChecked = false;
};
