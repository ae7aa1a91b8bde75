#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

class QmlGuiLoadingModelHelper;

// The loading screen: the steps of the running start-up, its drawer and the
// warning that a step takes long.
class QmlGuiLoadingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showLoadingDrawer READ showLoadingDrawer NOTIFY showLoadingDrawerChanged)
    Q_PROPERTY(bool timeoutWarning READ timeoutWarning NOTIFY timeoutWarningChanged)
    Q_PROPERTY(QList<QObject *> messageList READ messageList NOTIFY messageListChanged)

public:
    explicit QmlGuiLoadingModel(QObject *parent);

    bool showLoadingDrawer() const { return m_showLoadingDrawer; }
    void setShowLoadingDrawer(bool show);
    bool timeoutWarning() const { return m_timeoutWarning; }
    void setTimeoutWarning(bool warning);
    QList<QObject *> messageList() const { return m_messageList; }
    // The step objects go with the next event-loop turn: QML may still hold them.
    void clearMessageList();

    QSharedPointer<QmlGuiLoadingModelHelper> helper() const { return m_helper; }

signals:
    void showLoadingDrawerChanged();
    void timeoutWarningChanged();
    void messageListChanged();
    void abortConnection();
    void skipCurrentOperation();

private:
    QSharedPointer<QmlGuiLoadingModelHelper> m_helper;
    bool m_showLoadingDrawer = false;
    bool m_timeoutWarning = false;
    QList<QObject *> m_messageList;
};
