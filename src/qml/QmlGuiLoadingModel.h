/*
 * Declares the object that the loading screen's documents bind to and the start-up code writes to.
 * Documents read properties and call the invokable methods, while the helper fills in server
 * details and drives the steps. Steps form a list with one current entry, which the mark methods
 * change until addMessage replaces it or clearMessageList drops it. The model owns the steps and
 * shares ownership of its helper.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class QmlGuiLoadingMessage;
// A forward declaration is enough for the QSharedPointer member, because the deleter is fixed
// where the helper is created, in the source file that includes its header.
class QmlGuiLoadingModelHelper;

// The loading screen: the server of the running attempt, its start-up steps,
// the drawer and the warning that a step takes long.
class QmlGuiLoadingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QString progressMessage READ progressMessage WRITE setProgressMessage NOTIFY
            progressMessageChanged)
    Q_PROPERTY(bool skip READ skip WRITE setSkip NOTIFY skipChanged)
    Q_PROPERTY(bool timeoutWarning READ timeoutWarning WRITE setTimeoutWarning NOTIFY
            timeoutWarningChanged)
    Q_PROPERTY(QString timeoutWarningText READ timeoutWarningText NOTIFY timeoutWarningTextChanged)
    Q_PROPERTY(bool stealth READ stealth WRITE setStealth NOTIFY stealthChanged)
    Q_PROPERTY(bool isObsTCP READ isObsTCP NOTIFY isObsTCPChanged)
    Q_PROPERTY(bool enableSSLInfo READ enableSSLInfo NOTIFY isSSLConnectionChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(QString flag READ flag WRITE setFlag NOTIFY flagChanged)
    Q_PROPERTY(QString flagSvg READ flagSvg WRITE setFlagSvg NOTIFY flagChanged)
    Q_PROPERTY(QList<QObject *> messageList READ messageList NOTIFY messageListChanged)
    Q_PROPERTY(bool showLoadingDrawer READ showLoadingDrawer WRITE setShowLoadingDrawer NOTIFY
            showLoadingDrawerChanged)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY favoriteChanged)

public:
    explicit QmlGuiLoadingModel(QObject *parent);
    ~QmlGuiLoadingModel() override;

    // Every setter emits its signal, also when the value is unchanged.
    QString version() const { return m_version; }
    void setVersion(const QString &version);
    QString progressMessage() const { return m_progressMessage; }
    void setProgressMessage(const QString &message);
    bool skip() const { return m_skip; }
    void setSkip(bool skip);
    bool timeoutWarning() const { return m_timeoutWarning; }
    void setTimeoutWarning(bool warning);
    QString timeoutWarningText() const { return m_timeoutWarningText; }
    // The property has no WRITE, so documents can only read the text; it is set from C++. The same
    // holds for isObsTCP and enableSSLInfo.
    void setTimeoutWarningText(const QString &text);
    bool stealth() const { return m_stealth; }
    void setStealth(bool stealth);
    bool isObsTCP() const { return m_isObsTCP; }
    void setIsObsTCP(bool obsTcp);
    bool enableSSLInfo() const { return m_enableSSLInfo; }
    // Announced by isSSLConnectionChanged, not by a signal named after the property.
    void setEnableSSLInfo(bool enable);
    QString city() const { return m_city; }
    void setCity(const QString &city);
    QString country() const { return m_country; }
    void setCountry(const QString &country);
    QString flag() const { return m_flag; }
    void setFlag(const QString &flag);
    // The SVG picture of the same flag.
    QString flagSvg() const;
    // Overwrites the path that flag() returns too, as both properties rest on one member.
    void setFlagSvg(const QString &flag);
    bool showLoadingDrawer() const { return m_showLoadingDrawer; }
    void setShowLoadingDrawer(bool show);
    bool favorite() const { return m_favorite; }
    void setFavorite(bool favorite);

    // The list is returned by value, but its pointers still belong to the model and dangle after
    // clearMessageList. Read the list again on messageListChanged instead of keeping it.
    QList<QObject *> messageList() const { return m_messageList; }
    // A new step with the spinner; it becomes the current one.
    void addMessage(const QString &label);
    // The current step's states; without a current step they do nothing.
    void markCurrentMessageProgressing(const QString &toolTip);
    void markCurrentMessageSucceeded();
    void markCurrentMessageFailed();
    void markCurrentMessageSkipped();
    // Destroys every step at once, after the screen has let go of them.
    void clearMessageList();

    // A holder can keep the helper alive longer than the model, yet the helper's pointer to the
    // model is not counted. Let go of it before the model is destroyed.
    QSharedPointer<QmlGuiLoadingModelHelper> helper() const { return m_helper; }

    // This and onSkipClicked just emit a request signal; no state of the model changes until the
    // receiver acts.
    Q_INVOKABLE void onDisconnectClicked();
    Q_INVOKABLE void onSkipClicked();
    // Stores the choice for the site of the current attempt. The favorite property does not follow
    // by itself.
    Q_INVOKABLE void setServerAsFavorite();
    Q_INVOKABLE void unsetServerAsFavorite();

signals:
    void versionChanged();
    void progressMessageChanged();
    void skipChanged();
    void stealthChanged();
    void timeoutWarningChanged();
    void timeoutWarningTextChanged();
    // Sent for a changed icon, colour or tool tip of the current step too, not just for added or
    // removed steps.
    void messageListChanged();
    void cityChanged();
    void countryChanged();
    // Notifies for flag and flagSvg together.
    void flagChanged();
    void abortConnection();
    void skipCurrentOperation();
    void showLoadingDrawerChanged();
    void isObsTCPChanged();
    void isSSLConnectionChanged();
    void favoriteChanged();

private:
    // Common end of the succeeded, failed and skipped states: sets icon and colour, then announces
    // the list.
    void markCurrentMessage(const QString &icon, const QString &color);

    // Shown until setVersion is called.
    QString m_version = QStringLiteral("v0.0.0");
    QString m_progressMessage = QStringLiteral("Starting");
    bool m_skip = false;
    bool m_timeoutWarning = false;
    QString m_timeoutWarningText;
    bool m_stealth = false;
    bool m_isObsTCP = false;
    bool m_enableSSLInfo = false;
    QString m_city;
    QString m_country;
    // A valid path from the start, so flagSvg has a ".png" to replace before a server is known.
    QString m_flag = QStringLiteral(":/images/flag__a.png");
    bool m_showLoadingDrawer = true;
    bool m_favorite = false;
    // Owning list, typed as QObject pointers so QML can read it as a model.
    QList<QObject *> m_messageList;
    // Points into m_messageList without owning. It is null before the first step and after
    // clearing, which the mark methods test for.
    QPointer<QmlGuiLoadingMessage> m_currentMessage;
    QSharedPointer<QmlGuiLoadingModelHelper> m_helper;
};
