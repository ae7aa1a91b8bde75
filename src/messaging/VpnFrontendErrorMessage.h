/*
 * Adds a fatal flag, a message and a detail text to the id and parameters of the base message. The
 * flag is part of the JSON form, since the receiving side chooses between error and fatalError by
 * it.
 */
#pragma once

#include "messaging/VpnFrontendMessage.h"

#include <QString>

// An error for the user; a fatal one ended the connection attempt.
class VpnFrontendErrorMessage : public VpnFrontendMessage {
public:
    // A new id.
    VpnFrontendErrorMessage(const QSharedPointer<ConnectionParameters> &parameters, bool isVpnFatal,
        const QString &message, const QString &informativeText);
    // Keeps the given id and leaves the counter alone, for a message restored from JSON or one
    // whose id has already been drawn.
    VpnFrontendErrorMessage(quint64 id, const QSharedPointer<ConnectionParameters> &parameters,
        bool isVpnFatal, const QString &message, const QString &informativeText);

    // The flag is false here, and the caller supplies the detail text.
    static VpnFrontendErrorMessage createError(
        const QSharedPointer<ConnectionParameters> &parameters, const QString &message,
        const QString &informativeText);
    // The detail text describes the attempt.
    static VpnFrontendErrorMessage createFatalError(
        const QSharedPointer<ConnectionParameters> &parameters, const QString &message);

    bool isVpnFatal() const { return m_isVpnFatal; }
    QString message() const { return m_message; }
    QString informativeText() const { return m_informativeText; }

    QJsonObject toJson() const;
    static VpnFrontendErrorMessage fromJson(
        FrontendMessageFactory &factory, const QJsonObject &object);

private:
    bool m_isVpnFatal;
    QString m_message;
    QString m_informativeText;
};
