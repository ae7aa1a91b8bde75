/*
 * Opens the settings dialog with a real click through the X server and checks what the connect
 * screen does once it closes. A small QML document stands in for the gear and calls the connect
 * screen's model. A callback registered before the click runs while the dialog is open: it swaps
 * the global site lists, changes the dialog's fields and closes it by Save, Cancel or the window
 * frame. Afterwards the recorded signals, the current site and the backend calls are compared with
 * the row's values. The site lists are global, so the screen object fills them and empties them
 * again.
 */
#include "ConnectScreenFixture.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/DefaultServerChange.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SettingsWidget.h"
#include "messaging/DisconnectedState.h"
#include "model/GuiServerFilter.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/GuiSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

using namespace kelvoran::test;

namespace {

// The gear of the connect screen, as its documents call it.
const QByteArray gearDocument = R"(
import QtQuick 2.15
Rectangle {
    width: 200; height: 120
    MouseArea {
        objectName: "settings"
        anchors.fill: parent
        onClicked: connectModel.on_settings_linkActivated()
    }
}
)";

// An empty list of names gives empty site lists, which one row below relies on. A name missing
// from the map would add a default-constructed site, not fail, so new names need an entry in the
// map first.
ServerSiteDetailsLists sitesNamed(const QStringList &names)
{
    const QMap<QString, ServerSiteDetails> sites { { "tokyo", tokyo() }, { "paris", paris() } };
    QList<ServerSiteDetails> list;
    for (const QString &name : names)
        list << sites.value(name);
    return ServerSiteDetailsLists(list);
}

// The connect screen's model in a window with its gear, on the lab's sites.
struct GearScreen {
    // The signals are connected after the first state and lists have been delivered, so what those
    // steps emit on the spot is not recorded.
    GearScreen()
    {
        globalServerSiteDetailsLists() = sitesNamed({ "tokyo" });
        logic().setOsAbstraction(&os);
        logic().setBackend(&backend);
        logic().setConnectionState(QSharedPointer<DisconnectedState>::create(
            QSharedPointer<ConnectionParameters>(new NullConnectionParameters), true, QString(),
            false, globalServerSiteDetailsLists(), QList<StealthServerLocation>()));
        logic().updateServerSiteLists(globalServerSiteDetailsLists());
        QObject::connect(&model, &QmlGuiConnectModel::closeWindowAndCreateNew,
            [this] { events << "closeWindowAndCreateNew"; });
        QObject::connect(
            &model, &QmlGuiConnectModel::enableAutoConnectChanged, [this] { events << "rows"; });
        QObject::connect(
            &model, &QmlGuiConnectModel::attachTrayIcon, [this] { events << "attachTrayIcon"; });
        QObject::connect(
            &model, &QmlGuiConnectModel::detachTrayIcon, [this] { events << "detachTrayIcon"; });
        // Set before the document loads, so that the name connectModel used in its click handler
        // is known from the start.
        view.rootContext()->setContextProperty("connectModel", &model);
        QFile file(directory.filePath("SettingsGear.qml"));
        // Closing the file before loading puts the buffered text on disk, where the view reads it.
        if (file.open(QIODevice::WriteOnly) && file.write(gearDocument) == gearDocument.size()) {
            file.close();
            view.setSource(QUrl::fromLocalFile(file.fileName()));
        }
    }
    // Keeps one row's sites from reaching the next, since the lists outlive this object.
    ~GearScreen() { globalServerSiteDetailsLists() = ServerSiteDetailsLists(); }

    QmlGuiConnectModelHelper &logic() { return *model.helper(); }
    QQuickItem *gear() const { return view.rootObject()->findChild<QQuickItem *>("settings"); }

    // Members are destroyed in reverse order: the view goes before the model its document refers
    // to, and the model before the two objects whose addresses it was given. Keep this order when
    // adding members.
    NullOsAbstraction os;
    RecordingBackend backend;
    QmlGuiConnectModel model { nullptr, nullptr };
    // Signals in the order they came; "rows" stands for enableAutoConnectChanged.
    QStringList events;
    QTemporaryDir directory;
    QQuickView view;
};

} // namespace

// The settings dialog opened from the connect screen's gear on an X server,
// closed through the server, and the screen brought up to date afterwards.
class TestSettingsGear : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        // The backend must be chosen before the first QQuickWindow exists; a later call has no
        // effect.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
        // Xvfb runs no tray host: one is assumed.
        GuiSettings::setSystemTrayProbe([] { return true; });
    }

    // Runs before each data row, so a default server or theme saved by one row cannot change the
    // result of the next.
    void init() { QSettings(GuiSettings().fileName(), QSettings::IniFormat).clear(); }

    void closingRefreshesTheScreen_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("sitesWhileOpen");
        QTest::addColumn<QString>("defaultServer");
        QTest::addColumn<bool>("themeChange");
        QTest::addColumn<bool>("trayIcon");
        QTest::addColumn<QString>("shown");
        // After the user picks Tokyo and the next lists arrive.
        QTest::addColumn<QString>("shownAfterNextLists");
        QTest::addColumn<QStringList>("events");
        const QStringList both { "tokyo", "paris" };
        const QStringList rowsAttach { "rows", "attachTrayIcon" };
        const QStringList rowsDetach { "rows", "detachTrayIcon" };
        QTest::newRow("Save, nothing changed")
            << "Save" << both << "" << false << true << "JPN-Tokyo"
            << "JPN-Tokyo" << rowsAttach;
        // Paris exists only in the lists the dialog's close brings in.
        QTest::newRow("Save, default server made")
            << "Save" << both << "FRA-Paris" << false << false << "FRA-Paris"
            << "FRA-Paris" << rowsDetach;
        QTest::newRow("Cancel drops the default server")
            << "Cancel" << both << "FRA-Paris" << false << true << "JPN-Tokyo"
            << "JPN-Tokyo" << rowsAttach;
        // With no sites left, nothing is shown and connecting is disabled, until the next lists
        // bring Tokyo back.
        QTest::newRow("Cancel, the lists emptied meanwhile")
            << "Cancel" << QStringList() << "" << false << false << ""
            << "JPN-Tokyo" << rowsDetach;
        QTest::newRow("window frame")
            << "frame" << both << "FRA-Paris" << false << false << "JPN-Tokyo"
            << "JPN-Tokyo" << rowsDetach;
        // The theme change adds one signal, expected ahead of the two the other rows have.
        QTest::newRow("Save, theme changed")
            << "Save" << both << "" << true << true << "JPN-Tokyo"
            << "JPN-Tokyo" << QStringList { "closeWindowAndCreateNew", "rows", "attachTrayIcon" };
    }

    void closingRefreshesTheScreen()
    {
        QFETCH(QString, way);
        QFETCH(QStringList, sitesWhileOpen);
        QFETCH(QString, defaultServer);
        QFETCH(bool, themeChange);
        QFETCH(bool, trayIcon);
        QFETCH(QString, shown);
        QFETCH(QString, shownAfterNextLists);
        QFETCH(QStringList, events);
        GuiSettings().setShowTheme(2);
        GuiSettings().setTrayIconEnabled(trayIcon);
        GearScreen screen;
        QCOMPARE(screen.logic().currentSite().serverSiteId(), QString("JPN-Tokyo"));
        screen.view.show();
        QVERIFY(screen.gear());
        QVERIFY(QTest::qWaitForWindowExposed(&screen.view, kelvoran::test::scaled(5000)));
        // Focus is set by the server and reaches Qt as a later event, hence the waiting comparison
        // that follows.
        QVERIFY(XDriver::focus(screen.view.winId()));
        QTRY_COMPARE(QGuiApplication::focusWindow(), &screen.view);
        // Drops what showing and focusing the window caused, leaving only the events that follow
        // the click.
        screen.events.clear();

        // Seen while the dialog is open; checked once it closed.
        QStringList seen;
        bool closed = false;
        // The callback captures the locals by reference, so they must outlive the wait for the
        // dialog below.
        const auto settings = whenModalShown<SettingsDialog>([&](SettingsDialog *dialog) {
            if (QApplication::activeModalWidget() == dialog)
                seen << "modal";
            if (dialog->windowModality() == Qt::ApplicationModal)
                seen << "application-modal";
            if (dialog->windowHandle()->transientParent() == &screen.view)
                seen << "above the gear's window";
            // Anything emitted before the dialog closes lands in this list and fails the
            // comparison with its three expected entries.
            seen << screen.events;
            // What the sections and the backend would change meanwhile.
            globalServerSiteDetailsLists() = sitesNamed(sitesWhileOpen);
            // The change is only held by the dialog here. The rows show that Save makes Paris the
            // default, while Cancel and the window frame drop it.
            if (!defaultServer.isEmpty())
                dialog->findChild<SettingsWidget *>("settingsWidget")
                    ->holdDefaultServerChange(DefaultServerChange::makeDefault(defaultServer));
            // Index 0 becomes 1 and any other becomes 0, so the selection really changes whatever
            // it was before.
            if (themeChange) {
                auto *themes = dialog->findChild<QComboBox *>("themeOptionBox");
                themes->setCurrentIndex(themes->currentIndex() == 0 ? 1 : 0);
            }
            auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
            if (way == "Save")
                closed = XDriver::click(buttons->button(QDialogButtonBox::Save));
            else if (way == "Cancel")
                closed = XDriver::click(buttons->button(QDialogButtonBox::Cancel));
            else
                closed = XDriver::closeFromFrame(dialog->winId());
            // Never leave the test inside the modal run.
            if (!closed)
                dialog->reject();
        });
        QVERIFY(XDriver::click(screen.gear()));
        KELVORAN_TRY_VERIFY_CLOSED(settings);
        QVERIFY(closed);
        QCOMPARE(seen, QStringList({ "modal", "application-modal", "above the gear's window" }));
        // Waits, because the refresh may still be under way when the dialog has closed.
        QTRY_COMPARE(screen.events, events);
        // The dialog lived only while it was open.
        QVERIFY(!QApplication::activeModalWidget());
        // The gear's view is a QWindow, not a widget, so it does not count here.
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);

        QCOMPARE(screen.logic().currentSite().serverSiteId(), shown);
        QCOMPARE(screen.model.connectEnable(), !sitesWhileOpen.isEmpty());
        // Save hands the backend the driver choice; nothing else goes out.
        QStringList sent = texts(screen.backend.calls);
        sent.removeAll("tapTunChanged");
        QCOMPARE(sent, QStringList());
        // Picks Tokyo by hand and then delivers both sites. A saved default of Paris wins over
        // that pick; in the other rows Tokyo stays.
        screen.logic().setServerSite(tokyo(), GuiServerFilter());
        screen.logic().updateServerSiteLists(sitesNamed({ "tokyo", "paris" }));
        QCOMPARE(screen.logic().currentSite().serverSiteId(), shownAfterNextLists);
    }
};

KELVORAN_TEST_MAIN(TestSettingsGear)
#include "tst_settingsgear.moc"
