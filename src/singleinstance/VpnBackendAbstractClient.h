#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class AbstractProtocolMessageHandler;

// The instance's own client of the single-instance server. Its open
// connection marks the running instance; losing it ends the application.
class VpnBackendAbstractClient : public QObject {
    Q_OBJECT

public:
    // identity: a value of this process alone, by which the server knows its
    // own client.
    explicit VpnBackendAbstractClient(const QString &identity, QObject *parent = nullptr);

    virtual bool connectToServer() = 0;
    virtual void sendMessage(const QString &line) = 0;
    virtual void quit();
    virtual void disconnectFromServer() = 0;

    QString serverName() const;
    QString identity() const;
    void setMessageHandler(const QSharedPointer<AbstractProtocolMessageHandler> &handler);

signals:
    void quitApplication();

public slots:
    void handleServerMessage(const QString &line);

protected:
    QSharedPointer<AbstractProtocolMessageHandler> m_messageHandler;

private:
    QString m_serverName;
    QString m_identity;
};
