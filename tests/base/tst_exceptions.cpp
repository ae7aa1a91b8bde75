/*
 * Checks at compile time how the exception types relate, and at run time what they carry. A data
 * row names a kind, raise() turns it into a real throw, and the test catches it as std::exception
 * by reference and recovers the concrete type with dynamic_cast. Catching by value would slice the
 * object and lose both the type and its own what().
 */
#include "TestMain.h"

#include "base/AbstractException.h"
#include "base/QuitApplicationException.h"
#include "base/RunnableException.h"

#include <type_traits>

// main catches a quit on its own and every other failure as std::exception;
// a run-mode failure must never be mistaken for an orderly quit.
static_assert(!std::is_base_of_v<QuitApplicationException, RunnableException>);
// Both directions are asserted: with neither type derived from the other, the order of catch
// clauses or casts for these two does not matter.
static_assert(!std::is_base_of_v<RunnableException, QuitApplicationException>);
static_assert(std::is_base_of_v<std::exception, QuitApplicationException>);
static_assert(std::is_base_of_v<std::exception, RunnableException>);
static_assert(std::is_base_of_v<std::exception, AbstractException>);

namespace {

// A kind other than "quit" or "runnable" ends in AbstractException, which is given no exit code,
// so exitCode is dropped there and the 0 in the "abstract" row is not compared.
[[noreturn]] void raise(const QString &kind, const QString &message, int exitCode)
{
    if (kind == "quit")
        throw QuitApplicationException(message, exitCode);
    if (kind == "runnable")
        throw RunnableException(message, exitCode);
    throw AbstractException(message);
}

} // namespace

class TestExceptions : public QObject {
    Q_OBJECT

private slots:
    void carryMessageAsUtf8AndExitCode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("quit, second instance")
            << "quit"
            << "Error: server negotiation failed. Please check the log for more details" << 0;
        QTest::newRow("quit, non-ASCII") << "quit" << QString::fromUtf8("Beendet: Grüße ✓") << 3;
        QTest::newRow("run-mode failure, non-ASCII")
            << "runnable" << QString::fromUtf8("Échec du client – 客户端") << 11;
        QTest::newRow("configuration, non-ASCII")
            << "abstract" << QString::fromUtf8("Konfiguration ungültig: ß") << 0;
    }

    void carryMessageAsUtf8AndExitCode()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        try {
            raise(kind, message, exitCode);
        } catch (const std::exception &exception) {
            // The bytes are compared before the decoded text: "ü" must arrive as the two bytes C3
            // BC, which a Latin-1 conversion would not give.
            QCOMPARE(QByteArray(exception.what()), message.toUtf8());
            QCOMPARE(QString::fromUtf8(exception.what()), message);
            if (auto quit = dynamic_cast<const QuitApplicationException *>(&exception)) {
                QCOMPARE(quit->message(), message);
                QCOMPARE(quit->exitCode(), exitCode);
            } else if (auto failure = dynamic_cast<const RunnableException *>(&exception)) {
                QCOMPARE(failure->message(), message);
                QCOMPARE(failure->exitCode(), exitCode);
            } else {
                // The reference cast throws std::bad_cast for an unrelated type, where a pointer
                // cast would give null.
                QCOMPARE(dynamic_cast<const AbstractException &>(exception).message(), message);
            }
            return;
        }
        QFAIL("nothing was thrown");
    }

    void runModeFailureIsNotCaughtAsQuit()
    {
        bool caughtAsQuit = false;
        bool caughtAsFailure = false;
        try {
            throw RunnableException("Error: client negotiation failed", 11);
        } catch (const QuitApplicationException &) {
            caughtAsQuit = true;
        } catch (const std::exception &) {
            caughtAsFailure = true;
        }
        QVERIFY(!caughtAsQuit);
        QVERIFY(caughtAsFailure);
    }
};

KELVORAN_TEST_MAIN(TestExceptions)
#include "tst_exceptions.moc"
