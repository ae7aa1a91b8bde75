#pragma once

#include "messaging/VpnBackendMessage.h"

#include <QString>

// An error raised on the GUI side (or through the backend's error sender) that
// the backend shows to every frontend as a non-fatal error.
class VpnBackendErrorMessage : public VpnBackendMessage {
public:
    // A new id.
    VpnBackendErrorMessage(const QString &message, const QString &informativeText);
    VpnBackendErrorMessage(quint64 id, const QString &message, const QString &informativeText);

    QString message() const { return m_message; }
    QString informativeText() const { return m_informativeText; }

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a bad id.
    static VpnBackendErrorMessage fromJson(const QJsonObject &object);

private:
    QString m_message;
    QString m_informativeText;
};
