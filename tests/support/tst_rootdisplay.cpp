#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

using kelvoran::test::ScreenGrab;
using kelvoran::test::XDriver;

// A window shown, clicked and grabbed from inside the namespace sandbox: the
// X server's socket path reaches it, though the sandbox has a network of its own.
class TestRootDisplay : public QObject {
    Q_OBJECT

private slots:
    void windowInsideTheSandbox()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        // Only the sandbox's loopback: nothing of the machine's network.
        QCOMPARE(QNetworkInterface::allInterfaces().size(), 1);

        QWidget window;
        window.setStyleSheet("QWidget#sandboxed { background-color: #3050a0; }");
        window.setObjectName("sandboxed");
        window.setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton("Inside", &window);
        layout->addWidget(button);
        auto *address = new QLineEdit(&window);
        layout->addWidget(address);
        window.setWindowTitle("Kelvoran sandboxed window");
        window.resize(240, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kelvoran::test::scaled(5000)));

        QSignalSpy clicked(button, &QPushButton::clicked);
        QVERIFY(XDriver::click(button));
        QTRY_COMPARE(clicked.count(), 1);
        QVERIFY(
            XDriver::windowsOfProcess(QCoreApplication::applicationPid()).contains(window.winId()));

        QImage image;
        KELVORAN_GRAB_WINDOW(image, window.winId(), "plain", "sandboxed");
        QCOMPARE(image.size(), window.size());
        QCOMPARE(QColor(image.pixel(2, 2)), QColor("#3050a0"));
        QVERIFY(!ScreenGrab::isFlat(ScreenGrab::screen()));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestRootDisplay)
#include "tst_rootdisplay.moc"
