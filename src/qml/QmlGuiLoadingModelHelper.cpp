/*
 * Translates progress messages into calls on the loading model. An INIT message resets the screen
 * for a new server, an ongoing one appends a step, and the others change the current step.
 * Alongside runs a single-shot timer, rearmed for INIT and each new step and stopped when a step
 * ends, which raises the model's warning flag. The site stored at INIT is the one that setFavorite
 * later writes for.
 */
#include "qml/QmlGuiLoadingModelHelper.h"

#include "messaging/VpnStartupProgress.h"
#include "model/CountryCode.h"
#include "qml/QmlGuiLoadingModel.h"
#include "serverlist/ConnectionParameters.h"
#include "settings/GuiSettings.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// The catalogue's text of a step, or the key itself where it has none.
QString stepText(const QString &stepId, const char *suffix)
{
    // The named array keeps the bytes alive while translate() reads them. A step id "X" with the
    // suffix "_LABEL" looks up "X_LABEL".
    const QByteArray key = (stepId + QLatin1String(suffix)).toUtf8();
    return QCoreApplication::translate("QObject", key.constData());
}

} // namespace

QmlGuiLoadingModelHelper::QmlGuiLoadingModelHelper(QmlGuiLoadingModel *model) : m_model(model)
{
    m_timer.setSingleShot(true);
    // The model is the context object, so the connection ends with it and the lambda can not reach
    // a destroyed model.
    QObject::connect(
        &m_timer, &QTimer::timeout, model, [model] { model->setTimeoutWarning(true); });
}

QmlGuiLoadingModelHelper::~QmlGuiLoadingModelHelper()
{
    m_timer.stop();
}

void QmlGuiLoadingModelHelper::vpnStartupProgress(const VpnStartupProgress &message)
{
    const QString label = stepText(message.progressMessage(), "_LABEL");
    const QString warning = stepText(message.progressMessage(), "_WARNING");
    const QString toolTip = stepText(message.progressMessage(), "_TOOLTIP");
    switch (message.state()) {
    case ProgressState::INIT:
        armTimeoutWarning(warning);
        // Leaves the timer just armed running, and empties the list without adding a step.
        showConnectingServer(message.parameters());
        break;
    case ProgressState::SUCCESS:
        stopTimeoutWarning();
        m_model->markCurrentMessageSucceeded();
        break;
    case ProgressState::FAILED:
        stopTimeoutWarning();
        m_model->markCurrentMessageFailed();
        break;
    case ProgressState::SKIPPED:
        stopTimeoutWarning();
        m_model->markCurrentMessageSkipped();
        break;
    case ProgressState::ONGOING:
    case ProgressState::ONGOING_SKIPPABLE:
        armTimeoutWarning(warning);
        // Must come before the marking, which would otherwise change the previous step.
        m_model->addMessage(label);
        m_model->markCurrentMessageProgressing(toolTip);
        break;
    case ProgressState::PROGRESSING:
    case ProgressState::PROGRESSING_SKIPPABLE:
        // The timer is not rearmed, so the wait still counts from the start of the step.
        m_model->markCurrentMessageProgressing(toolTip);
        break;
    }
    // Set after the switch, because showConnectingServer resets the flag to false for INIT.
    m_model->setSkip(message.isSkippable());
}

// The parameters are dereferenced unchecked and must not be null.
void QmlGuiLoadingModelHelper::showConnectingServer(
    const QSharedPointer<ConnectionParameters> &parameters)
{
    m_model->setSkip(false);
    m_model->setTimeoutWarning(false);
    m_serverSite = toServerSiteDetails(parameters->serverSite());
    GuiSettings settings;
    // Has to run before isFavorite() is read below, so the favourite comes from the stored
    // settings.
    m_serverSite.loadSiteSettings(settings);
    const CountryCode *country = CountryCode::lookup(m_serverSite.countryCode());
    m_model->setFlag(country->flagPngPath());
    m_model->setCountry(country->name());
    m_model->setCity(m_serverSite.city());
    m_model->setFavorite(m_serverSite.isFavorite());
    m_model->setIsObsTCP(parameters->hasCipherOption());
    m_model->setStealth(parameters->secureTunnelMode() == SecureTunnelShadowSocks);
    m_model->setEnableSSLInfo(parameters->secureTunnelMode() == SecureTunnelSTunnel);
    m_model->clearMessageList();
}

void QmlGuiLoadingModelHelper::armTimeoutWarning(const QString &text)
{
    m_timer.stop();
    m_model->setTimeoutWarning(false);
    // Set before the timer starts, so the text is in place when the warning appears.
    m_model->setTimeoutWarningText(text);
    // A text of blanks starts no timer, so that step never warns. Otherwise the flag rises after
    // the interval, 5000 ms by default.
    if (!text.trimmed().isEmpty())
        m_timer.start(m_warningIntervalMs);
}

void QmlGuiLoadingModelHelper::stopTimeoutWarning()
{
    // Touches the timer alone; armTimeoutWarning and showConnectingServer are what hide a warning.
    m_timer.stop();
}

void QmlGuiLoadingModelHelper::setFavorite(bool favorite)
{
    qDebug() << "CHANIONG";
    GuiSettings settings;
    // Uses the site of the last showConnectingServer call and updates neither m_serverSite nor the
    // model.
    if (favorite)
        settings.addFavorite(m_serverSite.serverSiteId());
    else
        settings.removeFavorite(m_serverSite.serverSiteId());
}
