/*
 * Helpers that read or replace whole files, read the text a symbolic link holds, and turn a log of
 * recorded calls back into argument lists.
 */
#include "TestFiles.h"

#include <QFile>
#include <QtTest>
#include <unistd.h>

namespace kelvoran::test {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QString linkText(const QString &path)
{
    char buffer[4096];
    // readlink() ends the text with no null byte, so the returned length marks where it stops.
    const ssize_t length = readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QString::fromLocal8Bit(buffer, int(length));
}

QList<QStringList> recordedCalls(const QString &path)
{
    QList<QStringList> calls;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments = QString::fromUtf8(line).split(QChar(0x1F));
        // Each argument is followed by 0x1F, so a line for "a" and "b" splits into "a", "b" and an
        // empty piece, which goes.
        arguments.removeLast();
        calls.append(arguments);
    }
    return calls;
}

} // namespace kelvoran::test
