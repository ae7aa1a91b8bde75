#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace kelvoran::test {

// A way of the user's to have Qt load code: the arguments, the variables
// ("NAME=value") and the probe library it loads, which says its file name
// when loaded. "@PROBES@" stands for the probes' directory. No probe: Qt
// loads no code by that form, but it is one of Qt's options.
struct CodeDoor {
    const char *name;
    QStringList arguments;
    QStringList environment;
    QString probe;
};

// Qt's own options that load code, each in its forms ("-name value",
// "-name=value", "--name value"), and the debugger's.
const QList<CodeDoor> &qtOptionDoors();

// The probes laid out where each door looks, in a directory only root may
// write, which the test user may read (a probe loaded into a root process
// records its ids there): plugins/<kind>/ for Qt's plugin directories,
// imports/ for QML's, lib/ for libraries, gtk/ for the toolkit's modules.
class CodeProbe {
public:
    CodeProbe();
    CodeProbe(const CodeProbe &) = delete;
    CodeProbe &operator=(const CodeProbe &) = delete;

    bool isValid() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString path(const QString &relative) const;

    QStringList arguments(const QStringList &door) const;
    // base with the door's variables, "@PROBES@" filled in.
    QProcessEnvironment environment(QProcessEnvironment base, const QStringList &door) const;

    // The probes the output says were loaded.
    static QStringList loadedIn(const QByteArray &output);
    // What probes loaded into a process that could become root wrote, empty
    // when none was; removed once read.
    QByteArray takeRootRecords() const;

    // The output of a Qt program that hands Qt its arguments and its
    // environment, run with the door: shows the door open.
    QByteArray control(const QStringList &arguments, const QProcessEnvironment &environment) const;

private:
    QString fill(QString text) const;

    QTemporaryDir m_directory;
    QString m_failure;
};

} // namespace kelvoran::test
