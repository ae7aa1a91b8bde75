#pragma once

#include <QJsonObject>
#include <QtGlobal>

// Base of the messages the GUI sends to the backend. Every new message takes
// the next id of a process-wide counter of its own; a decoded message keeps
// the id it was sent with, so a reply can name the message it answers.
class VpnBackendMessage {
public:
    // The next id of the counter.
    VpnBackendMessage();
    explicit VpnBackendMessage(quint64 id);
    virtual ~VpnBackendMessage() = default;

    quint64 id() const { return m_id; }

    // Inserts "id".
    void writeJson(QJsonObject &object) const;
    // Throws JsonMessageException "Json malformed" for a missing or
    // non-decimal "id"; the counter does not move.
    static VpnBackendMessage readJson(const QJsonObject &object);

private:
    quint64 m_id;
};
