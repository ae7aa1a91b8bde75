#pragma once

#include <QObject>
#include <QString>

class TunnelType;

// An entry of the connect screen's tunnel-type combo.
class TunnelTypeList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool isOpenConnect READ isOpenConnect NOTIFY isOpenConnectChanged)

public:
    TunnelTypeList(const QString &text, const TunnelType *tunnelType);

    QString text() const { return m_text; }
    const TunnelType *tunnelType() const { return m_tunnelType; }
    // By name, as the kinds are compared everywhere.
    bool isOpenConnect() const;
    void emitIsOpenConnectChanged() { emit isOpenConnectChanged(); }

signals:
    // The entry never changes; QML wants a notify signal all the same.
    void changed();
    void isOpenConnectChanged();

private:
    const QString m_text;
    const TunnelType *const m_tunnelType;
};

Q_DECLARE_METATYPE(TunnelTypeList *)
