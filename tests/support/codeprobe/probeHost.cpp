// The control of the code probe: a Qt program as the client was before it
// kept Qt from its arguments and its environment. It hands Qt every
// argument, creates the style and loads a document that imports what the
// client's window imports, so that each door the probe is put behind is
// shown open here before the client is shown to keep it shut. Before it
// ends it says on which TCP ports it listens, which is how a window system
// that serves the window to the network shows itself.

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStyle>
#include <cstdio>

#include "listeningTcpPorts.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::style();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.12\nimport QtQuick.Controls 2.12\nItem {}\n", QUrl());
    delete component.create();
    // What a window system put off to the event loop, such as opening its
    // server's port, as a program that runs one would.
    QCoreApplication::processEvents();
    for (const quint16 port : kelvoran::test::listeningTcpPorts(QStringLiteral("self")))
        std::fprintf(stderr, "code probe host listens on TCP port %u\n", unsigned(port));
    return 0;
}
