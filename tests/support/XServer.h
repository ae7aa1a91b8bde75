#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kelvoran::test {

// An X server of the test's own (Xvfb), on the first display number free in
// this network namespace, given to clients in this network namespace.
// It chooses the number by its abstract socket alone (with -displayfd it
// takes no lock file), and replaces whatever socket file of that number it
// finds: in the machine's /tmp, from a network namespace of its own (a root
// test's), it would take the number of an X server of another namespace, the
// suite's own among them, and leave that server's clients without a way in.
// As root it therefore keeps its files in a /tmp of its own; its clients reach
// it on its abstract socket. As a normal user it runs in the machine's
// namespaces, where the abstract socket guards the number.
class XServer {
public:
    // Xvfb's arguments beyond those that choose the display ("-screen", "0",
    // "64x64x24"; "-terminate").
    explicit XServer(const QStringList &arguments = {});
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // ":N", once it takes connections; empty when it did not start.
    QString display() const { return m_display; }
    bool isRunning() const { return m_server.state() != QProcess::NotRunning; }
    void end();

private:
    QProcess m_server;
    QString m_display;
};

} // namespace kelvoran::test
