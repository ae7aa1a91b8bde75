/*
 * Checks the two QML login models through the interface they share, without loading any QML. A
 * wrapper builds one model or the other from a flag and puts a spy on each signal the model has
 * beyond those of QObject, so a test can require both that the expected signal came and that
 * nothing else did. The tests are mostly data driven: a row picks the model, and where the two
 * models differ the expectation follows from the row. The later tests fill the models through the
 * helper and look at what the models then report.
 */
#include "TestMain.h"

#include "qml/QmlGuiFirstPageLoginModel.h"
#include "qml/QmlGuiLoginModel.h"
#include "qml/QmlGuiLoginModelHelper.h"
#include "settings/GuiSettings.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QUrl>
#include <functional>
#include <memory>

namespace {

using Operation = std::function<void(VpnFrontendLoginModelInterface &)>;

// Both login models behind their common interface, with every signal counted.
class ModelUnderTest {
public:
    // One object is kept under two types: as a QObject for its metadata, properties and
    // destruction, and as the interface for the calls under test. Both pointers have to be taken
    // here, while the concrete type is still known.
    explicit ModelUnderTest(bool firstPage)
    {
        if (firstPage) {
            auto *model
                = new QmlGuiFirstPageLoginModel(QStringLiteral("https://203.0.113.7/pw"), nullptr);
            m_object.reset(model);
            m_interface = model;
        } else {
            auto *model = new QmlGuiLoginModel(QStringLiteral("https://203.0.113.7/pw"), nullptr);
            m_object.reset(model);
            m_interface = model;
        }
        // metaObject() is virtual, so this is the table of the concrete model. Starting at
        // QObject's own method count skips destroyed and objectNameChanged, which would otherwise
        // show up in total().
        const QMetaObject *meta = m_object->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // The method table also holds slots and invokables, which cannot be spied on. The
            // prepended '2' is the code the SIGNAL() macro puts before a signature and QSignalSpy
            // expects: login(QString,QString,bool) becomes 2login(QString,QString,bool).
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace(method.name(),
                    std::make_unique<QSignalSpy>(
                        m_object.get(), method.methodSignature().prepend('2')));
        }
    }

    VpnFrontendLoginModelInterface &model() { return *m_interface; }
    QObject &object() { return *m_object; }
    QVariant property(const char *name) const { return m_object->property(name); }
    bool hasSignal(const QByteArray &name) const { return m_spies.count(name) != 0; }
    // A name without a spy counts as zero instead of throwing, which lets a row with an empty
    // signal name expect no emission.
    int count(const QByteArray &name) const
    {
        return hasSignal(name) ? m_spies.at(name)->count() : 0;
    }
    // The signal must exist and must have been emitted since the last clear(): at() throws for an
    // unknown name, and an empty spy has no last entry.
    QList<QVariant> last(const QByteArray &name) const { return m_spies.at(name)->last(); }
    // Comparing this sum with the count of a single signal shows that no other signal was emitted.
    int total() const
    {
        int sum = 0;
        for (const auto &spy : m_spies)
            sum += spy.second->count();
        return sum;
    }
    // Forgets the emissions recorded so far but leaves the spies attached, so counting starts
    // again from zero.
    void clear()
    {
        for (const auto &spy : m_spies)
            spy.second->clear();
    }
    // Calls by name through the metaobject. A method that is not found fails the test, but QVERIFY
    // returns only from this function, so the calling test goes on to its next line.
    void invoke(const char *method) { QVERIFY(QMetaObject::invokeMethod(m_object.get(), method)); }

private:
    // Members are destroyed in reverse order, so the spies go before the object they watch.
    // m_interface points into the same object and owns nothing.
    std::unique_ptr<QObject> m_object;
    VpnFrontendLoginModelInterface *m_interface = nullptr;
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> m_spies;
};

} // namespace

// Lets test data columns hold an Operation and QFETCH read it back. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestLoginModels : public QObject {
    Q_OBJECT

private slots:
    void startsEmpty_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<QString>("abortString");
        QTest::newRow("login") << false << "Abort";
        QTest::newRow("first page") << true << "Cancel";
    }
    void startsEmpty()
    {
        QFETCH(bool, firstPage);
        QFETCH(QString, abortString);
        ModelUnderTest m(firstPage);
        QCOMPARE(m.property("abortString").toString(), abortString);
        QVERIFY(!m.property("authFail").toBool());
        QVERIFY(!m.property("focusUserName").toBool());
        QVERIFY(!m.property("showIndicator").toBool());
        // isNull() is stricter than isEmpty(): a model that started with "" would fail here.
        QVERIFY(m.model().username().isNull());
        QVERIFY(m.model().password().isNull());
        QVERIFY(m.model().forgotPasswordLink().isNull());
        QCOMPARE(m.model().rememberCredentials(), firstPage);
        // This asks whether the signal exists at all, which count() cannot tell, since it gives
        // zero for a missing signal as well as for a silent one.
        QCOMPARE(m.hasSignal("rememberCredentialsChanged"), !firstPage);
        QCOMPARE(m.hasSignal("abort"), !firstPage);
        QCOMPARE(m.hasSignal("cancel"), firstPage);
    }

    // Each operation twice with the same value: a setter emits both times.
    void operations_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<Operation>("prepare");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        // Used as the preparation where a fresh model already differs enough from the expected
        // result, or where the starting state does not matter.
        const Operation nothing = [](VpnFrontendLoginModelInterface &) {};
        for (const bool firstPage : { false, true }) {
            const char *model = firstPage ? "first page" : "login";
            // Fills in the model flag and returns the row's address, so that each use below can
            // dereference it and stream the remaining five columns.
            auto row = [&](const char *operation) {
                return &(QTest::addRow("%s: %s", model, operation) << firstPage);
            };
            *row("clearAuthFailed")
                << Operation([](auto &m) { m.setAuthFailed(); })
                << Operation([](auto &m) { m.clearAuthFailed(); })
                << QByteArray("authFailedChanged") << QByteArray("authFail") << QVariant(false);
            *row("setAuthFailed") << nothing << Operation([](auto &m) { m.setAuthFailed(); })
                                  << QByteArray("authFailedChanged") << QByteArray("authFail")
                                  << QVariant(true);
            *row("setFocusUserName") << nothing << Operation([](auto &m) { m.setFocusUserName(); })
                                     << QByteArray("focusUserNameChanged")
                                     << QByteArray("focusUserName") << QVariant(true);
            *row("setUsername, read trimmed")
                << nothing << Operation([](auto &m) { m.setUsername(" \talice  "); })
                << QByteArray("usernameChanged") << QByteArray("username")
                << QVariant(QStringLiteral("alice"));
            *row("setPassword, read as it is")
                << nothing << Operation([](auto &m) { m.setPassword(" pa ss "); })
                << QByteArray("passwordChanged") << QByteArray("password")
                << QVariant(QStringLiteral(" pa ss "));
            *row("clearUsername") << Operation([](auto &m) { m.setUsername("alice"); })
                                  << Operation([](auto &m) { m.clearUsername(); })
                                  << QByteArray("usernameChanged") << QByteArray("username")
                                  << QVariant(QString());
            *row("clearPassword") << Operation([](auto &m) { m.setPassword("secret"); })
                                  << Operation([](auto &m) { m.clearPassword(); })
                                  << QByteArray("passwordChanged") << QByteArray("password")
                                  << QVariant(QString());
            // The first page always saves, and has no such property or signal.
            *row("setRememberCredentials false")
                << Operation([](auto &m) { m.setRememberCredentials(true); })
                << Operation([](auto &m) { m.setRememberCredentials(false); })
                << QByteArray(firstPage ? "" : "rememberCredentialsChanged")
                << QByteArray(firstPage ? "" : "rememberCredentials") << QVariant(false);
            *row("setRememberCredentials true")
                << nothing << Operation([](auto &m) { m.setRememberCredentials(true); })
                << QByteArray(firstPage ? "" : "rememberCredentialsChanged")
                << QByteArray(firstPage ? "" : "rememberCredentials") << QVariant(true);
            *row("setForgotPasswordLink")
                << nothing << Operation([](auto &m) { m.setForgotPasswordLink("<a href=x>x</a>"); })
                << QByteArray("forgotPasswordLinkChanged") << QByteArray("forgotPasswordLink")
                << QVariant(QStringLiteral("<a href=x>x</a>"));
            *row("setShowIndicator") << Operation([](auto &m) { m.setShowIndicator(true); })
                                     << Operation([](auto &m) { m.setShowIndicator(false); })
                                     << QByteArray("showIndicatorChanged")
                                     << QByteArray("showIndicator") << QVariant(false);
        }
    }
    void operations()
    {
        QFETCH(bool, firstPage);
        QFETCH(Operation, prepare);
        QFETCH(Operation, operation);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        ModelUnderTest m(firstPage);
        prepare(m.model());
        // Signals raised by the preparation must not count. For clearAuthFailed, the preceding
        // setAuthFailed has already emitted authFailedChanged once.
        m.clear();
        operation(m.model());
        operation(m.model());
        // Two calls give two emissions although the second changes nothing. An empty signal name
        // stands for an operation that must stay silent.
        QCOMPARE(m.count(signal), signal.isEmpty() ? 0 : 2);
        // With a named signal this allows 2 emissions in total, all of that signal; with an empty
        // name it allows none.
        QCOMPARE(m.total(), m.count(signal));
        // Without a property to read, the interface is asked instead, and the answer must be true
        // even after the row has set false.
        if (property.isEmpty())
            QVERIFY(m.model().rememberCredentials());
        else
            QCOMPARE(m.property(property), value);
    }

    void loginShowsTheIndicatorFirst_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::newRow("login") << false;
        QTest::newRow("first page") << true;
    }
    void loginShowsTheIndicatorFirst()
    {
        QFETCH(bool, firstPage);
        ModelUnderTest m(firstPage);
        bool indicatorOnAtLogin = false;
        // The model is known here only as a QObject, so the connection is made by name and the
        // receiver has to be a slot. Sender and receiver live in one thread, so the slot runs
        // inside the emission and sees the model as it is at that moment.
        connect(&m.object(), SIGNAL(login(QString, QString, bool)), this, SLOT(noteLogin()));
        // The callback refers to locals of this function. It has to be set before submitLogin(),
        // because noteLogin() calls it without checking.
        m_onLogin = [&] { indicatorOnAtLogin = m.property("showIndicator").toBool(); };
        m.model().submitLogin(" bob ", "pw", false);
        QVERIFY(indicatorOnAtLogin);
        QCOMPARE(m.count("showIndicatorChanged"), 1);
        // submitLogin() passes its arguments on unchanged in both models: the blanks around the
        // name stay, and so does the false, even on the first page.
        QCOMPARE(m.last("login"), (QList<QVariant> { " bob ", "pw", false }));
    }

    // emitLogin sends the user name as typed; the first page always saves.
    void emitLoginAndAbort_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("abortSignal");
        QTest::newRow("login, remember") << false << true << true << QByteArray("abort");
        QTest::newRow("login, forget") << false << false << false << QByteArray("abort");
        QTest::newRow("first page, remember") << true << true << true << QByteArray("cancel");
        // Remember is set to false, yet the login signal has to carry true.
        QTest::newRow("first page, forget") << true << false << true << QByteArray("cancel");
    }
    // Fills the model through the setters, then has it send what it stored. The name must keep its
    // blanks in the signal, although reading it back from the model gives it trimmed.
    void emitLoginAndAbort()
    {
        QFETCH(bool, firstPage);
        QFETCH(bool, remember);
        QFETCH(bool, saved);
        QFETCH(QByteArray, abortSignal);
        ModelUnderTest m(firstPage);
        m.model().setUsername("  alice ");
        m.model().setPassword(" secret");
        m.model().setRememberCredentials(remember);
        m.invoke("emitLogin");
        QCOMPARE(m.count("login"), 1);
        QCOMPARE(m.last("login"), (QList<QVariant> { "  alice ", " secret", saved }));
        QVERIFY(m.property("showIndicator").toBool());
        QCOMPARE(m.count(abortSignal), 0);
        m.invoke("emitAbort");
        QCOMPARE(m.count(abortSignal), 1);
        // Aborting must not send the login a second time.
        QCOMPARE(m.count("login"), 1);
    }

    // The message's user name shows only when the password is remembered; a
    // password never shows, remembered or not.
    void setCredentials_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<bool>("remembered");
        for (const bool firstPage : { false, true })
            for (const bool remembered : { false, true })
                QTest::addRow("%s, %s", firstPage ? "first page" : "login",
                    remembered ? "remembered" : "not remembered")
                    << firstPage << remembered;
    }
    void setCredentials()
    {
        QFETCH(bool, firstPage);
        QFETCH(bool, remembered);
        ModelUnderTest m(firstPage);
        // Each field starts with something other than the expected result, so a call that left one
        // untouched would be noticed. With remembered false, for instance, the flag is first set
        // to true and the login model must then read false.
        m.model().setUsername("typed before");
        m.model().setPassword("typed before");
        m.model().setRememberCredentials(!remembered);
        QmlGuiLoginModelHelper helper(&m.model());
        helper.setCredentials("alice", "secret", remembered);
        // When the password is not remembered, the name typed before has to be cleared too, not
        // merely left alone.
        QCOMPARE(m.model().username(), remembered ? QStringLiteral("alice") : QString());
        QVERIFY(m.model().password().isEmpty());
        QCOMPARE(m.model().rememberCredentials(), firstPage || remembered);
        // The helper sets the link in the same call. arg() does not scan the text it inserts, so a
        // %20 inside the address survives.
        QCOMPARE(m.model().forgotPasswordLink(),
            QStringLiteral(
                "<html><head/><body><p><a href=\"%1\"><span style=\" text-decoration: "
                "underline; color:#ffffff;\">Forgot Password</span></a></p></body></html>")
                .arg(QmlGuiLoginModelHelper::offlineWarningUrl()));
    }

    void authRetryShowsTheBanner_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<int>("authRetry");
        for (const bool firstPage : { false, true })
            for (const int authRetry : { 0, 1, 3 })
                QTest::addRow("%s, %d", firstPage ? "first page" : "login", authRetry)
                    << firstPage << authRetry;
    }
    void authRetryShowsTheBanner()
    {
        QFETCH(bool, firstPage);
        QFETCH(int, authRetry);
        ModelUnderTest m(firstPage);
        // The banner is switched on first, so the row with 0 proves that the helper clears it and
        // not just that it starts off.
        m.model().setAuthFailed();
        QmlGuiLoginModelHelper helper(&m.model());
        helper.setAuthFailed(authRetry != 0);
        QCOMPARE(m.property("authFail").toBool(), authRetry != 0);
        helper.setAuthFailed(false);
        QVERIFY(!m.property("authFail").toBool());
    }

    // The link names the offline page beside the installation, encoded so
    // that no character of the directory can end the link's attribute.
    void offlineWarningUrlIsEncoded()
    {
        const QString url = QmlGuiLoginModelHelper::offlineWarningUrl();
        QVERIFY(url.startsWith("file:///"));
        QVERIFY(url.endsWith("/../doc/offline_warning.html"));
        // The range leaves the visible ASCII characters: 0x20 is the blank and 0x7f is DEL, and
        // both are excluded.
        for (const QChar c : url)
            QVERIFY2(c.unicode() > 0x20 && c.unicode() < 0x7f && c != '"' && c != '<' && c != '>',
                qPrintable(url));
        // Compared as QUrl, not as text, so that two spellings of one path, encoded and not, count
        // as equal.
        QCOMPARE(QUrl(url), QUrl(GuiSettings::docFileUrl("offline_warning.html")));
    }

public slots:
    // Needs m_onLogin to be set, since calling an empty std::function throws.
    void noteLogin() { m_onLogin(); }

private:
    std::function<void()> m_onLogin;
};

KELVORAN_TEST_MAIN(TestLoginModels)
#include "tst_loginmodels.moc"
