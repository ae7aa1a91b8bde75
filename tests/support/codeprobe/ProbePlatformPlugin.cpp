// A plugin of its kind in name only: Qt loads it by its metadata, and the
// probe has done its work by then.
#include <QObject>

class ProbePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(
        IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "probe.json")
};

#include "ProbePlatformPlugin.moc"
