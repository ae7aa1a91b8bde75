#pragma once

#include <QJsonObject>
#include <QSharedPointer>
#include <QStringList>
#include <QtGlobal>

class ConnectionParameters;
class FrontendMessageFactory;

// Base of the messages the backend sends to its frontends: an id from a
// process-wide counter of its own (a frontend closes what it showed for a
// message by that id) and the parameters of the attempt the message belongs
// to. Copies keep the id.
class VpnFrontendMessage {
public:
    // The next id of the counter; a null pointer stands for no attempt.
    explicit VpnFrontendMessage(const QSharedPointer<ConnectionParameters> &parameters);
    VpnFrontendMessage(quint64 id, const QSharedPointer<ConnectionParameters> &parameters);
    virtual ~VpnFrontendMessage() = default;

    quint64 id() const { return m_id; }
    // Never null.
    QSharedPointer<ConnectionParameters> parameters() const { return m_parameters; }

    // Inserts "parameters" and "id".
    void writeJson(QJsonObject &object) const;
    // A "parameters" value that is not an object counts as the empty one.
    // Throws JsonMessageException "Json malformed" for a missing key, a bad id
    // or parameters the factory refuses; the counter does not move.
    static VpnFrontendMessage readJson(FrontendMessageFactory &factory, const QJsonObject &object);

protected:
    // Keys every frontend-bound message holds besides its own.
    static const QStringList baseKeys;

private:
    quint64 m_id;
    QSharedPointer<ConnectionParameters> m_parameters;
};
