// A plugin of its kind in name only: Qt loads it by its metadata, and the
// probe has done its work by then.
#include <QObject>

class ProbeQmlPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface/1.0" FILE "probe.json")
};

#include "ProbeQmlPlugin.moc"
