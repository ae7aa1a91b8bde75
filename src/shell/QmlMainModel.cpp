/*
 * Holds the values that the QML screens show: the document of each screen, the version, update,
 * advertisement and invoice texts, and the flags that show or hide them. Apart from the version
 * texts, a setter stores its value first and then emits the matching signal, without comparing, so
 * an equal value notifies again. Screen models and favorites are passed through to the controller,
 * which must outlive this object.
 */
#include "shell/QmlMainModel.h"

#include "gui/ProviderWebPage.h"
#include "gui/QmlImageCustom.h"
#include "gui/openLink.h"
#include "gui/withoutImages.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainWindowController.h"
#include "web/SemanticVersion.h"

#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

namespace {

// The placeholder takes the screen's name: ConnectScreen with the classic pattern gives
// qrc:qml/classic/ClassicConnectScreen.qml. A screen therefore needs a document under the same
// name in both themes.
const QString modernTheme = QStringLiteral("qrc:qml/modern/Modern%1.qml");
const QString classicTheme = QStringLiteral("qrc:qml/classic/Classic%1.qml");

QString updateTemplate()
{
    return QStringList { QStringLiteral("<html><head/><body>"), QStringLiteral("<center>"),
        QStringLiteral("Update available Now."),
        QStringLiteral("<a href=\"DOWNLOAD_URL\" style=\"color:white;\" >Get It Now!</a>"),
        QStringLiteral("</center>"), QStringLiteral("</body></html>") }
        .join(QLatin1Char('\n'));
}

QString invoiceWarning()
{
    // Escaped because the address is put inside a quoted attribute, where a bare quote would end
    // it early.
    const QString link
        = QStringLiteral("<a href=\"%1\" style=\"color:white;\" >Pay now</a>  to "
                         "prevent any interruption!")
              .arg(providerWebPage(ProviderPage::Invoices).toString().toHtmlEscaped());
    return QStringList { QStringLiteral("<html><head/><body>"), QStringLiteral("<center>"),
        QStringLiteral("Your invoice will be due shortly!<br>"), link, QStringLiteral("</center>"),
        QStringLiteral("</body></html>") }
        .join(QLatin1Char('\n'));
}

QString signUpText()
{
    return QStringLiteral("Sign Up for an Account <html><a href=\"%1\" style=\" border-bottom: "
                          "2px solid black; color:white;\">here!</a></html>")
        .arg(providerWebPage(ProviderPage::Home).toString().toHtmlEscaped());
}

} // namespace

QmlMainModel::QmlMainModel(QmlMainWindowController *controller, const QString &versionText)
    : m_controller(controller)
{
    // These plain assignments emit nothing. selectThemeDocuments then sets the same five by theme
    // and adds the first page login document, which has no value before that.
    m_connectScreenSrcUrl = classicTheme.arg(QStringLiteral("ConnectScreen"));
    m_serverListScreenSrcUrl = classicTheme.arg(QStringLiteral("ServerList"));
    m_loginScreenSrcUrl = classicTheme.arg(QStringLiteral("LoginScreen"));
    m_statusScreenSrcUrl = classicTheme.arg(QStringLiteral("StatusScreen"));
    m_loadingScreenSrcUrl = classicTheme.arg(QStringLiteral("LoadingScreen"));
    selectThemeDocuments();
    setVersionTexts(versionText);
    setUpdateText(updateTemplate());
    setAdvertisementText(QStringLiteral("No news"));
    setNextDueDateWarningText(invoiceWarning());
    setNewAccountLink(signUpText());
    // The registration holds for the whole process and has to happen before a document that
    // imports KelvoranCustom 1.0 is loaded, so the model must be created first.
    qmlRegisterType<QmlImageCustom>("KelvoranCustom", 1, 0, "QmlImageCustom");
}

void QmlMainModel::selectThemeDocuments()
{
    // Only the value 2 selects the modern theme; every other number falls back to the classic one.
    const QString &theme = GuiSettings().showTheme() == 2 ? modernTheme : classicTheme;
    setConnectScreenSrcUrl(theme.arg(QStringLiteral("ConnectScreen")));
    setLoadingScreenSrcUrl(theme.arg(QStringLiteral("LoadingScreen")));
    setLoginScreenSrcUrl(theme.arg(QStringLiteral("LoginScreen")));
    setServerListScreenSrcUrl(theme.arg(QStringLiteral("ServerList")));
    setStatusScreenSrcUrl(theme.arg(QStringLiteral("StatusScreen")));
    setFirstPageloginScreenSrcUrl(theme.arg(QStringLiteral("FirstPageLoginScreen")));
}

void QmlMainModel::setVersionTexts(const QString &versionText)
{
    const SemanticVersion parsed = SemanticVersion::fromString(versionText);
    m_version
        = QStringLiteral("v%1.%2.%3").arg(parsed.major()).arg(parsed.minor()).arg(parsed.patch());
    // The full text becomes a tool tip only if the short form differs from it. With parts 1, 2 and
    // 3 the short form is v1.2.3: a text of exactly v1.2.3 leaves the tool tip alone, while 1.2.3
    // without the letter, or one with a suffix, is kept there.
    if (m_version != versionText)
        m_versionToolTip = versionText;
}

QmlGuiLoadingModel *QmlMainModel::loadingModel() const
{
    // Asked of the controller on each call, here and in the five getters below, so no pointer is
    // kept that could go stale.
    return m_controller->loadingModel();
}

QmlGuiStatusModel *QmlMainModel::statusModel() const
{
    return m_controller->statusModel();
}

QmlGuiLoginModel *QmlMainModel::loginModel() const
{
    return m_controller->loginModel();
}

QmlGuiFirstPageLoginModel *QmlMainModel::firstPageLoginModel() const
{
    return m_controller->firstPageLoginModel();
}

QmlGuiConnectModel *QmlMainModel::connectModel() const
{
    return m_controller->connectModel();
}

QmlGuiServerListModel *QmlMainModel::serverListModel() const
{
    return m_controller->serverListModel();
}

bool QmlMainModel::isAccessibility() const
{
    // Read from the settings on each call; no signal is emitted here when the option changes.
    return GuiSettings().isAccessibilityEnabled();
}

void QmlMainModel::setUpdateText(const QString &text)
{
    // Every screen shows it as rich text: no pictures from the web services.
    m_updateText = withoutImages(text);
    emit updateTextUpdated();
}

void QmlMainModel::setUpdateAvailable(bool available)
{
    m_updateAvailable = available;
    emit updateAvailableUpdated();
}

void QmlMainModel::setAdvertisementText(const QString &text)
{
    m_advertisementText = withoutImages(text);
    emit advertisementTextUpdated();
}

void QmlMainModel::setAdvertisementVisible(bool visible)
{
    // The user's option wins over the request, but only at the moment of the call: changing it
    // later has no effect until this runs again. A refused request stores false and still
    // notifies.
    m_advertisementVisible = visible && !GuiSettings().hideAdvertisements();
    emit advertisementVisibleUpdated();
}

void QmlMainModel::setNextDueDateWarningText(const QString &text)
{
    m_nextDueDateWarningText = withoutImages(text);
    emit nextDueDateWarningTextUpdated();
}

void QmlMainModel::setNextDueDateWarningVisible(bool visible)
{
    m_nextDueDateWarningVisible = visible;
    emit nextDueDateWarningVisibleUpdated();
}

void QmlMainModel::setNewAccountLink(const QString &link)
{
    m_newAccountLink = link;
    emit newAccountLinkUpdated();
}

void QmlMainModel::setShowScreen(int screen)
{
    m_showScreen = screen;
    emit showScreenChanged();
}

void QmlMainModel::setConnectScreenSrcUrl(const QString &url)
{
    m_connectScreenSrcUrl = url;
    emit connectScreenChanged();
}

void QmlMainModel::setServerListScreenSrcUrl(const QString &url)
{
    m_serverListScreenSrcUrl = url;
    emit serverListScreenChanged();
}

void QmlMainModel::setLoginScreenSrcUrl(const QString &url)
{
    m_loginScreenSrcUrl = url;
    emit loginScreenChanged();
}

void QmlMainModel::setLoadingScreenSrcUrl(const QString &url)
{
    m_loadingScreenSrcUrl = url;
    emit loadingScreenChanged();
}

void QmlMainModel::setStatusScreenSrcUrl(const QString &url)
{
    m_statusScreenSrcUrl = url;
    emit statusScreenChanged();
}

void QmlMainModel::setFirstPageloginScreenSrcUrl(const QString &url)
{
    m_firstPageloginScreenSrcUrl = url;
    emit firstPageloginScreenSrcUrlChanged();
}

void QmlMainModel::setCustomLogo(const QPixmap &logo)
{
    // Both members are set before the one signal that covers them, so a handler that reads the
    // logo gets the new one.
    m_customLogo = logo;
    m_showCustomLogo = true;
    emit showCustomLogoChanged();
}

void QmlMainModel::setServerAsFavorite(const QString &serverId)
{
    // The model stores nothing and emits nothing for favorites; the controller does the whole
    // change.
    m_controller->setServerAsFavorite(serverId);
}

void QmlMainModel::unsetServerAsFavorite(const QString &serverId)
{
    m_controller->unsetServerAsFavorite(serverId);
}

void QmlMainModel::openLink(const QString &link)
{
    ::openLink(QUrl(link));
}

void QmlMainModel::hideAdvertisement()
{
    // Hides the current advertisement without touching the user's option, so a later request to
    // show one can succeed again.
    setAdvertisementVisible(false);
}
