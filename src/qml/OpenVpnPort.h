#pragma once

#include "model/OpenVpnConfigCipher.h"

#include <QObject>
#include <QString>

// An entry of the connect screen's OpenVPN port combo: the option group
// behind one label ("Auto" or one option's text).
class OpenVpnPort : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    OpenVpnPort(const QString &text, const OpenVpnConfigCipherList &options);

    QString text() const { return m_text; }
    OpenVpnConfigCipherList options() const { return m_options; }

signals:
    // The entry never changes; QML wants a notify signal all the same.
    void changed();

private:
    const QString m_text;
    const OpenVpnConfigCipherList m_options;
};

Q_DECLARE_METATYPE(OpenVpnPort *)
