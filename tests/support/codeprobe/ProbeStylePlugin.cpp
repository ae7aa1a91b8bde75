// A plugin of its kind in name only: Qt loads it by its metadata, and the
// probe has done its work by then.
#include <QObject>

class ProbeStylePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "probe.json")
};

#include "ProbeStylePlugin.moc"
