/*
 * Holds the values that the main window's QML documents bind to. The controller writes through the
 * setters, the NOTIFY signals tell QML to read the getters again, and QML calls back only through
 * the invokables and the slot. Plain values are stored here, while the screen models are handed
 * out as pointers to objects the controller owns. The bars keep their text and their visibility in
 * separate fields, so the two can change independently.
 */
#pragma once

#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiFirstPageLoginModel.h"
#include "qml/QmlGuiLoadingModel.h"
#include "qml/QmlGuiLoginModel.h"
#include "qml/QmlGuiServerListModel.h"
#include "qml/QmlGuiStatusModel.h"

#include <QObject>
#include <QPixmap>
#include <QString>

// A forward declaration is enough because this header holds only a pointer to the controller.
// Inline code here must not call into it; the getters that return screen models are therefore only
// declared.
class QmlMainWindowController;

// The context object "qmlMainModel" of the main window's documents: the
// screen shown, the theme's documents, the version, the update, news and
// invoice bars, the sign-up link, the white-label logo and the screen models.
// Only the controller writes it; QML reads it and calls the few invokables.
class QmlMainModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QString versionToolTip READ versionToolTip NOTIFY versionToolTipChanged)
    Q_PROPERTY(QString connectScreenSrcUrl READ connectScreenSrcUrl NOTIFY connectScreenChanged)
    Q_PROPERTY(
        QString serverListScreenSrcUrl READ serverListScreenSrcUrl NOTIFY serverListScreenChanged)
    Q_PROPERTY(QString loginScreenSrcUrl READ loginScreenSrcUrl NOTIFY loginScreenChanged)
    Q_PROPERTY(QString statusScreenSrcUrl READ statusScreenSrcUrl NOTIFY statusScreenChanged)
    Q_PROPERTY(QString loadingScreenSrcUrl READ loadingScreenSrcUrl NOTIFY loadingScreenChanged)
    Q_PROPERTY(QString firstPageloginScreenSrcUrl READ firstPageloginScreenSrcUrl NOTIFY
            firstPageloginScreenSrcUrlChanged)
    Q_PROPERTY(int showScreen READ showScreen NOTIFY showScreenChanged)
    Q_PROPERTY(QmlGuiLoadingModel *loadingModel READ loadingModel NOTIFY loadingModelChanged)
    Q_PROPERTY(QmlGuiStatusModel *statusModel READ statusModel NOTIFY statusModelChanged)
    Q_PROPERTY(QmlGuiLoginModel *loginModel READ loginModel NOTIFY loginModelChanged)
    Q_PROPERTY(QmlGuiFirstPageLoginModel *firstPageLoginMode READ firstPageLoginModel NOTIFY
            firstPageLoginModelChanged)
    Q_PROPERTY(QmlGuiConnectModel *connectModel READ connectModel NOTIFY connectModelChanged)
    Q_PROPERTY(
        QmlGuiServerListModel *serverListModel READ serverListModel NOTIFY serverListModelChanged)
    Q_PROPERTY(QString advertisementText READ advertisementText NOTIFY advertisementTextUpdated)
    Q_PROPERTY(
        bool advertisementVisible READ advertisementVisible NOTIFY advertisementVisibleUpdated)
    Q_PROPERTY(QString nextDueDateWarningText READ nextDueDateWarningText NOTIFY
            nextDueDateWarningTextUpdated)
    Q_PROPERTY(bool nextDueDateWarningVisible READ nextDueDateWarningVisible NOTIFY
            nextDueDateWarningVisibleUpdated)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateTextUpdated)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableUpdated)
    Q_PROPERTY(QString newAccountLink READ newAccountLink NOTIFY newAccountLinkUpdated)
    Q_PROPERTY(bool showCustomLogo READ showCustomLogo NOTIFY showCustomLogoChanged)
    Q_PROPERTY(QPixmap customLogo READ customLogo NOTIFY showCustomLogoChanged)
    Q_PROPERTY(QString kelvoranGreenColor READ kelvoranGreenColor NOTIFY kelvoranGreenColorChanged)
    Q_PROPERTY(bool isAccessibility READ isAccessibility NOTIFY accessibilityChanged)

public:
    // versionText: the build's version text; tests hand in their own.
    explicit QmlMainModel(QmlMainWindowController *controller, const QString &versionText);

    QString version() const { return m_version; }
    QString versionToolTip() const { return m_versionToolTip; }
    QString connectScreenSrcUrl() const { return m_connectScreenSrcUrl; }
    QString serverListScreenSrcUrl() const { return m_serverListScreenSrcUrl; }
    QString loginScreenSrcUrl() const { return m_loginScreenSrcUrl; }
    QString statusScreenSrcUrl() const { return m_statusScreenSrcUrl; }
    QString loadingScreenSrcUrl() const { return m_loadingScreenSrcUrl; }
    QString firstPageloginScreenSrcUrl() const { return m_firstPageloginScreenSrcUrl; }
    // One of the numbers QmlMainWindow::changeScreen works with. That method turns any number
    // outside 2 to 6 into 1 before it reaches this model.
    int showScreen() const { return m_showScreen; }
    // The screen models belong to the controller, which deletes them in its destructor. Callers
    // must not delete them or keep the pointers beyond the controller's life.
    QmlGuiLoadingModel *loadingModel() const;
    QmlGuiStatusModel *statusModel() const;
    QmlGuiLoginModel *loginModel() const;
    // QML reaches this model under the property name firstPageLoginMode, so documents must use
    // that spelling.
    QmlGuiFirstPageLoginModel *firstPageLoginModel() const;
    QmlGuiConnectModel *connectModel() const;
    QmlGuiServerListModel *serverListModel() const;
    QString advertisementText() const { return m_advertisementText; }
    bool advertisementVisible() const { return m_advertisementVisible; }
    QString nextDueDateWarningText() const { return m_nextDueDateWarningText; }
    bool nextDueDateWarningVisible() const { return m_nextDueDateWarningVisible; }
    // The controller reads this text back when an update is announced and replaces VERSION,
    // DOWNLOAD_URL and CHANGELOG_URL in it, so it serves as template and as result.
    QString updateText() const { return m_updateText; }
    bool updateAvailable() const { return m_updateAvailable; }
    QString newAccountLink() const { return m_newAccountLink; }
    bool showCustomLogo() const { return m_showCustomLogo; }
    QPixmap customLogo() const { return m_customLogo; }
    // A fixed value with no field or setter behind it.
    QString kelvoranGreenColor() const { return QStringLiteral("#A1F016"); }
    bool isAccessibility() const;

    // Each setter emits its signal also when the value is unchanged.
    void setUpdateText(const QString &text);
    // Separate from the text: the controller calls this only after the download address has passed
    // its check.
    void setUpdateAvailable(bool available);
    // Pictures are removed: the text comes from a web service.
    void setAdvertisementText(const QString &text);
    // Stays false while "hide-advertisements" is on.
    void setAdvertisementVisible(bool visible);
    void setNextDueDateWarningText(const QString &text);
    // Set from every downloaded configuration's message, with true or false, so a later
    // configuration can hide the bar again.
    void setNextDueDateWarningVisible(bool visible);
    void setNewAccountLink(const QString &link);
    // The controller calls this last when it switches screens, after the drawers and the timeout
    // warning are settled, so QML reacts to the new number with those already in place.
    void setShowScreen(int screen);
    void setConnectScreenSrcUrl(const QString &url);
    void setServerListScreenSrcUrl(const QString &url);
    void setLoginScreenSrcUrl(const QString &url);
    void setLoadingScreenSrcUrl(const QString &url);
    void setStatusScreenSrcUrl(const QString &url);
    void setFirstPageloginScreenSrcUrl(const QString &url);
    // Shows the logo in place of the built-in one from now on.
    void setCustomLogo(const QPixmap &logo);

    // Takes the server's id and returns nothing. This class declares no signal for favourites, so
    // the connect model learns of a change when the server list is dismissed.
    Q_INVOKABLE void setServerAsFavorite(const QString &serverId);
    Q_INVOKABLE void unsetServerAsFavorite(const QString &serverId);
    // The documents' links go through here, never straight to the desktop.
    Q_INVOKABLE void openLink(const QString &link);

signals:
    void versionChanged();
    void loadingModelChanged();
    // The controller emits this itself for every connected state, although the pointer stays the
    // same, so that QML evaluates its bindings on the status model again.
    void statusModelChanged();
    void loginModelChanged();
    void connectModelChanged();
    void serverListModelChanged();
    void updateTextUpdated();
    void updateAvailableUpdated();
    void advertisementTextUpdated();
    void advertisementVisibleUpdated();
    void nextDueDateWarningTextUpdated();
    void nextDueDateWarningVisibleUpdated();
    void newAccountLinkUpdated();
    void versionToolTipChanged();
    // Serves both showCustomLogo and customLogo, so a single emission makes QML read the flag and
    // the picture again.
    void showCustomLogoChanged();
    void kelvoranGreenColorChanged();
    // Tells that the address of the connect document changed, not that the connect screen came up;
    // a switch of screens is announced by showScreenChanged.
    void connectScreenChanged();
    void serverListScreenChanged();
    void loginScreenChanged();
    void statusScreenChanged();
    void loadingScreenChanged();
    void showScreenChanged();
    void accessibilityChanged();
    void firstPageLoginModelChanged();
    void firstPageloginScreenSrcUrlChanged();

public slots:
    // The news bar's close control.
    void hideAdvertisement();

private:
    void selectThemeDocuments();
    void setVersionTexts(const QString &versionText);

    // Not owned: the controller creates this model and holds it in a shared pointer, so a shared
    // pointer back would keep both alive for good.
    QmlMainWindowController *m_controller;
    QString m_version;
    QString m_versionToolTip;
    QString m_updateText;
    bool m_updateAvailable = false;
    QString m_advertisementText;
    // False until an advertisement arrives, so the bar has no part in the first display.
    bool m_advertisementVisible = false;
    QString m_nextDueDateWarningText;
    bool m_nextDueDateWarningVisible = false;
    QString m_newAccountLink;
    // A null pixmap until a logo is set; m_showCustomLogo tells QML whether to use it.
    QPixmap m_customLogo;
    bool m_showCustomLogo = false;
    QString m_connectScreenSrcUrl;
    QString m_serverListScreenSrcUrl;
    QString m_loginScreenSrcUrl;
    QString m_statusScreenSrcUrl;
    QString m_loadingScreenSrcUrl;
    QString m_firstPageloginScreenSrcUrl;
    // Starts on the connect screen. The window loads its documents before its first changeScreen
    // call, so this is the number QML reads first.
    int m_showScreen = 1;
};
