/*
 * Checks, for one hidden and one replaced program, that an override changes what is seen at a path
 * and that the real file returns once the override object is gone. Both data rows take the same
 * course: read the original, create the override in an inner block, look at the path and at a
 * second file beside it, leave the block and read the path again.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "lab/SystemFileOverride.h"

#include <QFileInfo>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::SystemFileOverride;

// Tests take system files away, or put their own in place, in their mount
// namespace only, and get the real ones back.
class TestSystemFileOverride : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { KELVORAN_REQUIRE_SANDBOX(); }

    void overridesAndRestores_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("neighbour"); // in the same directory, untouched

        QTest::newRow("hidden") << "/usr/bin/wg" << true << "/usr/bin/ip";
        QTest::newRow("replaced") << "/usr/sbin/openvpn" << false << "/usr/sbin/dnsmasq";
    }

    void overridesAndRestores()
    {
        QFETCH(QString, path);
        QFETCH(bool, hide);
        QFETCH(QString, neighbour);

        QVERIFY(QFile::exists(path) && QFile::exists(neighbour));
        const QByteArray original = readFile(path);
        const QByteArray replacement = "#!/bin/sh\nexit 3\n";
        {
            // The last reference goes at the end of this block, and the final comparison with the
            // original depends on that.
            const QSharedPointer<SystemFileOverride> override = hide
                ? SystemFileOverride::hide(path)
                : SystemFileOverride::replace(path, replacement, 0750);
            QVERIFY(override->isActive());
            QVERIFY(QFile::exists(neighbour));
            if (hide) {
                QVERIFY(!QFileInfo::exists(path));
            } else {
                QCOMPARE(readFile(path), replacement);
                // Qt keeps one hex digit each for owner, current user, group and others, so mode
                // 0750 reads as 7, 7, 5, 0 when the caller owns the file.
                QCOMPARE(QFileInfo(path).permissions() & 0x7777, QFile::Permissions(0x7750));
                QCOMPARE(NamespaceSandbox::run(path, {}), 3);
            }
        }
        QCOMPARE(readFile(path), original);
    }

private:
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

KELVORAN_ROOT_TEST_MAIN(TestSystemFileOverride)
#include "tst_systemfileoverride.moc"
