/*
 * Keeps the state that the loading screen binds to and owns the list of step objects shown on it.
 * Steps are added at the end, and the mark methods change just the newest one, announcing the
 * whole list each time. Data arrives mainly through the helper, which calls the setters and mark
 * methods, while clicks leave as signals or go to the helper. The helper keeps a plain pointer
 * back to this model, so it must not be used once the model is gone.
 */
#include "qml/QmlGuiLoadingModel.h"

#include "qml/LoadingScreenLook.h"
#include "qml/QmlGuiLoadingMessage.h"
#include "qml/QmlGuiLoadingModelHelper.h"

QmlGuiLoadingModel::QmlGuiLoadingModel(QObject *parent)
    : QObject(parent), m_helper(new QmlGuiLoadingModelHelper(this))
{
}

// The steps have no QObject parent, so the list is the one place that frees them.
QmlGuiLoadingModel::~QmlGuiLoadingModel()
{
    qDeleteAll(m_messageList);
}

void QmlGuiLoadingModel::setVersion(const QString &version)
{
    m_version = version;
    emit versionChanged();
}

void QmlGuiLoadingModel::setProgressMessage(const QString &message)
{
    m_progressMessage = message;
    emit progressMessageChanged();
}

void QmlGuiLoadingModel::setSkip(bool skip)
{
    m_skip = skip;
    emit skipChanged();
}

void QmlGuiLoadingModel::setTimeoutWarning(bool warning)
{
    m_timeoutWarning = warning;
    emit timeoutWarningChanged();
}

void QmlGuiLoadingModel::setTimeoutWarningText(const QString &text)
{
    m_timeoutWarningText = text;
    emit timeoutWarningTextChanged();
}

void QmlGuiLoadingModel::setStealth(bool stealth)
{
    m_stealth = stealth;
    emit stealthChanged();
}

void QmlGuiLoadingModel::setIsObsTCP(bool obsTcp)
{
    m_isObsTCP = obsTcp;
    emit isObsTCPChanged();
}

void QmlGuiLoadingModel::setEnableSSLInfo(bool enable)
{
    m_enableSSLInfo = enable;
    emit isSSLConnectionChanged();
}

void QmlGuiLoadingModel::setCity(const QString &city)
{
    m_city = city;
    emit cityChanged();
}

void QmlGuiLoadingModel::setCountry(const QString &country)
{
    m_country = country;
    emit countryChanged();
}

void QmlGuiLoadingModel::setFlag(const QString &flag)
{
    m_flag = flag;
    emit flagChanged();
}

QString QmlGuiLoadingModel::flagSvg() const
{
    // Works on a copy, because replace() changes the string in place. ":/images/flag__a.png" gives
    // ":/images/flag__a.svg".
    return QString(m_flag).replace(QLatin1String(".png"), QLatin1String(".svg"));
}

void QmlGuiLoadingModel::setFlagSvg(const QString &flag)
{
    // There is no second member: both flag properties read m_flag and share flagChanged.
    setFlag(flag);
}

void QmlGuiLoadingModel::setShowLoadingDrawer(bool show)
{
    m_showLoadingDrawer = show;
    emit showLoadingDrawerChanged();
}

// Changes what the screen shows and writes no settings.
void QmlGuiLoadingModel::setFavorite(bool favorite)
{
    m_favorite = favorite;
    emit favoriteChanged();
}

void QmlGuiLoadingModel::addMessage(const QString &label)
{
    auto *message = new QmlGuiLoadingMessage(label, LoadingScreenLook::spinnerIcon());
    // From here on the mark methods act on this step; earlier steps keep their last icon and
    // colour.
    m_currentMessage = message;
    m_messageList.append(message);
    emit messageListChanged();
}

void QmlGuiLoadingModel::markCurrentMessageProgressing(const QString &toolTip)
{
    if (!m_currentMessage)
        return;
    m_currentMessage->setIcon(LoadingScreenLook::spinnerIcon());
    m_currentMessage->setIconColor(LoadingScreenLook::grey());
    // Setting the text also makes the tool tip visible.
    m_currentMessage->setToolTip(toolTip);
    emit messageListChanged();
}

void QmlGuiLoadingModel::markCurrentMessageSucceeded()
{
    // Checked here as well, since the step is used before markCurrentMessage makes its own check.
    if (!m_currentMessage)
        return;
    // Emits nothing by itself; the list signal from the next call makes the screen read it again.
    // Failed and skipped steps keep their tool tip.
    m_currentMessage->setShowToolTip(false);
    markCurrentMessage(LoadingScreenLook::checkIcon(), LoadingScreenLook::green());
}

void QmlGuiLoadingModel::markCurrentMessageFailed()
{
    markCurrentMessage(LoadingScreenLook::exclamationIcon(), LoadingScreenLook::red());
}

void QmlGuiLoadingModel::markCurrentMessageSkipped()
{
    markCurrentMessage(LoadingScreenLook::exclamationIcon(), LoadingScreenLook::orange());
}

void QmlGuiLoadingModel::markCurrentMessage(const QString &icon, const QString &color)
{
    if (!m_currentMessage)
        return;
    m_currentMessage->setIcon(icon);
    m_currentMessage->setIconColor(color);
    emit messageListChanged();
}

void QmlGuiLoadingModel::clearMessageList()
{
    // The order matters: the list is emptied and announced first, so bindings drop their pointers,
    // and the objects are deleted last. Deleting before the signal would leave the screen with
    // dangling pointers.
    const QList<QObject *> messages = m_messageList;
    m_messageList.clear();
    m_currentMessage.clear();
    emit messageListChanged();
    qDeleteAll(messages);
}

void QmlGuiLoadingModel::onDisconnectClicked()
{
    emit abortConnection();
}

void QmlGuiLoadingModel::onSkipClicked()
{
    emit skipCurrentOperation();
}

void QmlGuiLoadingModel::setServerAsFavorite()
{
    // Goes to the settings through the helper; m_favorite stays as it is until setFavorite is
    // called.
    m_helper->setFavorite(true);
}

void QmlGuiLoadingModel::unsetServerAsFavorite()
{
    m_helper->setFavorite(false);
}
