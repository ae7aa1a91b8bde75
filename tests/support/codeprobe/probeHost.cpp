// The control of the code probe: a Qt program as the client was before it
// kept Qt from its arguments and its environment. It hands Qt every
// argument, creates the style and loads a document that imports what the
// client's window imports, so that each door the probe is put behind is
// shown open here before the client is shown to keep it shut.

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStyle>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::style();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.12\nimport QtQuick.Controls 2.12\nItem {}\n", QUrl());
    delete component.create();
    return 0;
}
