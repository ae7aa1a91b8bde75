#pragma once

#include "NamespaceSandbox.h"
#include "TemporaryHome.h"
#include "TestTime.h"

#include <QtTest>
#include <cstdio>
#include <unistd.h>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define KELVORAN_TEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define KELVORAN_TEST_APPLICATION QGuiApplication
#else
#define KELVORAN_TEST_APPLICATION QCoreApplication
#endif

namespace kelvoran::test {

inline void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
}

} // namespace kelvoran::test

// Every test process gets a private HOME and XDG directories and the
// application's identity, so settings and logs land in a private place.
#define KELVORAN_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        kelvoran::test::TemporaryHome home;                                                        \
        kelvoran::test::setApplicationIdentity();                                                  \
        KELVORAN_TEST_APPLICATION app(argc, argv);                                                 \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// The same, run inside a fresh network and mount namespace when root; as a
// normal user the tests skip themselves through KELVORAN_REQUIRE_SANDBOX().
// As root, a sandbox that cannot be made fails the run instead of skipping.
#define KELVORAN_ROOT_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        if (geteuid() == 0 && !kelvoran::test::NamespaceSandbox::enter())                          \
            return 1;                                                                              \
        kelvoran::test::TemporaryHome home;                                                        \
        kelvoran::test::setApplicationIdentity();                                                  \
        KELVORAN_TEST_APPLICATION app(argc, argv);                                                 \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
