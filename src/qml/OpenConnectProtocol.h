#pragma once

#include <QObject>
#include <QString>

class ConnectVia;

// An entry of the connect screen's OpenConnect protocol combo.
class OpenConnectProtocol : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    OpenConnectProtocol(const QString &text, const ConnectVia *connectVia);

    QString text() const { return m_text; }
    const ConnectVia *connectVia() const { return m_connectVia; }

signals:
    // The entry never changes; QML wants a notify signal all the same.
    void changed();

private:
    const QString m_text;
    const ConnectVia *const m_connectVia;
};

Q_DECLARE_METATYPE(OpenConnectProtocol *)
