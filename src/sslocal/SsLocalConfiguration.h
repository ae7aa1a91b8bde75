#pragma once

#include <QByteArray>
#include <QString>

// The configuration file of ss-local: the JSON object the ShadowSocks handler
// writes. Keys this ss-local has no use for ("workers") are passed over.
class SsLocalConfiguration {
public:
    // Fills the fields from the file's text. Answers the empty string, or the
    // one-line reason the text is refused; then the fields mean nothing.
    QString read(const QByteArray &json);

    QByteArray server;
    int serverPort = 0;
    QByteArray localAddress = "127.0.0.1";
    int localPort = 0;
    QByteArray method;
    QByteArray password;
    int timeout = 60;
    bool fastOpen = false;
};
