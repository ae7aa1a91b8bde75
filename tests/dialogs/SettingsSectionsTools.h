#pragma once

#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestTime.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/SettingsDialog.h"
#include "dialogs/SettingsWidget.h"

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace kelvoran::test {

// The value text of a key in a group of the raw INI text; "<absent>" when the
// file has no such line.
inline QString rawValue(const QByteArray &ini, const QString &group, const QString &key)
{
    QString section;
    for (const QByteArray &bytes : ini.split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        if (section == group && line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return QStringLiteral("<absent>");
}

// Clicks a check box's indicator through the X server: the middle of a wide
// box may lie beyond its text, where a click does nothing.
inline bool clickCheckBox(const QCheckBox *box)
{
    return XDriver::clickAt(box->mapToGlobal(QPoint(box->height() / 2, box->height() / 2)));
}

// The OS layer's autostart as a record of calls: "enable", "disable",
// "preconditions", "reinstall".
class AutostartRecordingOs : public NullOsAbstraction {
public:
    bool isAutostartSupported() override { return true; }
    bool isAutostartEnabled() override { return enabled; }
    void enableAutostart() override { calls << "enable"; }
    void disableAutostart() override { calls << "disable"; }
    bool autostartRequiresPreconditions() override { return needsGroup; }
    QString autostartPreconditionsQuestion() override { return question; }
    void executeAutostartPreconditions() override { calls << "preconditions"; }
    bool reinstallTunTapDriver() override
    {
        calls << "reinstall";
        return true;
    }

    bool enabled = false;
    bool needsGroup = false;
    QString question;
    QStringList calls;
};

// The settings dialog over the given OS layer and a recording backend.
struct OpenedSettings {
    explicit OpenedSettings(OsAbstraction *os, bool showAutoLogin = true)
        : dialog(nullptr, os, &backend, false, showAutoLogin),
          widget(dialog.findChild<SettingsWidget *>("settingsWidget"))
    {
    }

    template<class T> T *find(const QString &name) const { return dialog.findChild<T *>(name); }
    QPushButton *boxButton(QDialogButtonBox::StandardButton which) const
    {
        return find<QDialogButtonBox>("buttonBox")->button(which);
    }
    bool show()
    {
        dialog.open();
        return QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000));
    }

    RecordingBackend backend;
    SettingsDialog dialog;
    SettingsWidget *widget;
};

// Runs action on each new visible, exposed top-level window of type T from
// inside its modal run, until action returns false or the caller deletes the
// timer. A window acted on that is still open a bound later fails the test
// naming it and is ended, so that the run that opened it returns.
template<class T> QPointer<QTimer> whenShown(const std::function<bool(T *)> &action)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(kelvoran::test::scaled(20));
    const int closeBound = kelvoran::test::scaled(30000);
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray row = QTest::currentDataTag();
    struct Acted {
        QPointer<QWidget> window;
        QElapsedTimer since;
    };
    auto seen = std::make_shared<QList<QPointer<QWidget>>>();
    auto open = std::make_shared<QList<Acted>>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        if (function != QTest::currentTestFunction() || row != QTest::currentDataTag()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        for (auto acted = open->begin(); acted != open->end();) {
            if (!acted->window || !acted->window->isVisible()) {
                acted = open->erase(acted);
            } else if (acted->since.hasExpired(closeBound)) {
                QTest::qFail(qPrintable(QString(T::staticMetaObject.className()) + " stayed open "
                                 + QString::number(closeBound)
                                 + " ms after the test's action, and is closed"),
                    __FILE__, __LINE__);
                endModal(acted->window);
                acted = open->erase(acted);
            } else {
                ++acted;
            }
        }
        if (*done) {
            if (open->isEmpty()) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<T *>(widget);
            if (!window || seen->contains(window) || !window->isVisible() || !window->windowHandle()
                || !window->windowHandle()->isExposed())
                continue;
            seen->append(window);
            // Stopped while the action runs: it may open a modal run of its
            // own, in which this timer would fire again.
            timer->stop();
            const QPointer<QWidget> acted = window;
            *done = !action(window);
            if (acted && acted->isVisible()) {
                open->append({ acted, {} });
                open->last().since.start();
            }
            timer->start();
            return;
        }
    });
    timer->start();
    return timer;
}

} // namespace kelvoran::test
