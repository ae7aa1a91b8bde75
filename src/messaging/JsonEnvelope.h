#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// One message of the byte form between the GUI and the backend: a type name
// and its payload. The two directions are told apart by their own classes.
class JsonEnvelope {
public:
    QString type() const { return m_type; }
    // Empty for commands without an argument.
    QJsonObject data() const { return m_data; }

    // An object with "type" and "data".
    QJsonDocument toJsonDocument() const;

protected:
    JsonEnvelope(const QString &type, const QJsonObject &data) : m_type(type), m_data(data) { }

    // A "data" that is not an object reads as the empty one, a "type" that is
    // not a string as the empty name, which names nothing. Further keys are
    // ignored. Throws JsonMessageException "Json is malformed." for a document
    // that is not an object holding both keys.
    static JsonEnvelope fromDocument(const QJsonDocument &document);

private:
    QString m_type;
    QJsonObject m_data;
};
