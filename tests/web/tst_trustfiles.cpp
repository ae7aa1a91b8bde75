/*
 * Checks the files that decide what the program trusts: the signed checksum list, the files it
 * vouches for, and the list of CAs. Most tests write a list and its signature into a fresh
 * ConfigDirectory with publish(), open it with SignedChecksums, and compare what
 * readVerifiedFile() returns with the warnings logged. A refusal shows as an empty result plus a
 * warning, so both are checked. The CA parser and the protocol names are tested directly, without
 * files.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "lab/ProviderBundle.h"
#include "lab/provider/ProviderTestKeys.h"
#include "web/SecureNetworkAccessManager.h"
#include "web/SignedChecksums.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

using kelvoran::test::LogCapture;
using kelvoran::test::ProviderBundle;
namespace keys = kelvoran::test::providerkeys;

namespace {

// The seed signs the lists in publish(), and the public key is what SignedChecksums verifies them
// with; the two have to belong together.
const QByteArray seed = QByteArray::fromBase64(keys::signingSeed);
const QByteArray publicKey = QByteArray::fromBase64(keys::signingPublicKey);
const QByteArray content = "trusted content\n";

// toHex() gives 64 lower-case digits, the only form in which an entry of the list matches a file.
QByteArray digest(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Looks for part of a line, where QStringList::contains() would need the whole line; several
// expected warnings go on after the text given in the tables.
bool anyContains(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// Writes the list and its signature (88 characters and a line feed).
void publish(ConfigDirectory &directory, const QByteArray &list, const QByteArray &signedList)
{
    // The list written and the list signed are separate arguments, so that signatureAndLimits()
    // can store one that its signature does not fit.
    directory.write("checksums.sha256", list);
    directory.write("checksums.sha256.signature", ProviderBundle::sign(seed, signedList) + "\n");
}

void publish(ConfigDirectory &directory, const QByteArray &list)
{
    publish(directory, list, list);
}

} // namespace

// The checksum list decides which files of the configuration directory are
// trusted, and only when its signature holds.
class TestTrustFiles : public QObject {
    Q_OBJECT

private slots:
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("list"); // %d is the file's digest
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("warning"); // empty: none

        // Digest of what parsing() writes to a.txt; the other one belongs to no file there and
        // stands for a wrong entry.
        const QByteArray right = digest(content);
        const QByteArray other = digest("other");
        QTest::newRow("64 digits") << right + "  a.txt\n" << true << QString();
        // One digit short, so the 64th character is a blank, which is not a hexadecimal digit.
        QTest::newRow("63 digits") << right.left(63) + "  a.txt\n"
                                   << false << "Checksum contains illegal characters";
        // The line itself is accepted, but its digest is compared exactly with the lower-case one,
        // so the file fails later, with a different warning.
        QTest::newRow("upper-case digest never matches") << right.toUpper()
                + "  a.txt\n" << false << "Checksum invalid for file a.txt";
        QTest::newRow("one blank") << right + " a.txt\n"
                                   << false << "Delimiter must be exactly 2 spaces";
        // The name starts at the third blank.
        QTest::newRow("three blanks") << right + "   a.txt\n"
                                      << false << "Filename is surrounded by white space";
        QTest::newRow("trailing blank in the name") << right
                + "  a.txt \n" << false << "Filename is surrounded by white space";
        // Bad lines cost a warning but do not spoil the list: a.txt comes after the empty line and
        // is still accepted.
        QTest::newRow("empty line between") << "\n" + other + "  b.txt\n\n" + right + "  a.txt\n"
                                            << true << "Checksum contains illegal characters";
        // A later entry for the same name replaces the earlier one without a warning. The next row
        // has the same two lines in the other order and refuses the file.
        QTest::newRow("listed twice, the later wins") << other + "  a.txt\n" + right + "  a.txt\n"
                                                      << true << QString();
        QTest::newRow("listed twice, the later loses") << right + "  a.txt\n" + other
                + "  a.txt\n" << false << "Checksum invalid for file a.txt";
        QTest::newRow("no line feed at the end") << right + "  a.txt" << true << QString();
    }

    void parsing()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, trusted);
        QFETCH(QString, warning);
        ConfigDirectory directory;
        directory.write("a.txt", content);
        publish(directory, list);
        // Set up before SignedChecksums, whose constructor already loads the list and may warn
        // while doing so.
        LogCapture log;
        SignedChecksums checksums(QDir(directory.path()), publicKey);
        QCOMPARE(checksums.readVerifiedFile("a.txt", 256000), trusted ? content : QByteArray());
        const QStringList warnings = log.lines(QtWarningMsg);
        if (warning.isEmpty())
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        else
            QVERIFY2(anyContains(warnings, warning), qPrintable(warnings.join('\n')));
        // Every list in this table is correctly signed, so a refusal has to come from its lines.
        QVERIFY(!anyContains(warnings, "signature is invalid"));
    }

    // The list counts only with its own signature, and both files only up to
    // their size limits.
    void signatureAndLimits_data()
    {
        QTest::addColumn<int>("listSize"); // padded to; 0: as it is
        QTest::addColumn<int>("signatureSize");
        QTest::addColumn<bool>("signedOtherList");
        QTest::addColumn<QString>("warning");

        QTest::newRow("signed list") << 0 << 0 << false << QString();
        QTest::newRow("signature of a list one byte off")
            << 0 << 0 << true << "SignedChecksums: Checksums signature is invalid. Aborting!";
        // Both limits are inclusive: 256000 bytes pass and 256001 do not, and likewise 512 and 513
        // for the signature file.
        QTest::newRow("list of 256000 bytes") << 256000 << 0 << false << QString();
        QTest::newRow("list of 256001 bytes")
            << 256001 << 0 << false << "File is larger than 256000bytes:";
        QTest::newRow("signature file of 512 bytes") << 0 << 512 << false << QString();
        QTest::newRow("signature file of 513 bytes")
            << 0 << 513 << false << "File is larger than 512bytes:";
    }

    void signatureAndLimits()
    {
        QFETCH(int, listSize);
        QFETCH(int, signatureSize);
        QFETCH(bool, signedOtherList);
        QFETCH(QString, warning);
        ConfigDirectory directory;
        directory.write("a.txt", content);
        QByteArray list = digest(content) + "  a.txt\n";
        // The entry has 64 + 2 + 5 + 1 = 72 bytes. For 256000 that leaves 255927 number signs, and
        // the line feed makes up the last byte.
        if (listSize > 0) // a line that names no file
            list += QByteArray(listSize - list.size() - 1, '#') + "\n";
        QByteArray signedList = list;
        // Changes one digit in the signed copy only, so list and signature are both well formed
        // and just do not belong together.
        if (signedOtherList)
            signedList[3] = signedList[3] == '0' ? '1' : '0';
        publish(directory, list, signedList);
        if (signatureSize > 0) {
            // Replaces the file publish() wrote. The signature and its line feed take 89 bytes, so
            // 423 more line feeds fill it up to 512; the trailing white space must not harm the
            // signature.
            QByteArray signature = ProviderBundle::sign(seed, signedList) + "\n";
            signature += QByteArray(signatureSize - signature.size(), '\n');
            directory.write("checksums.sha256.signature", signature);
        }
        LogCapture log;
        SignedChecksums checksums(QDir(directory.path()), publicKey);
        QCOMPARE(checksums.readVerifiedFile("a.txt", 256000),
            warning.isEmpty() ? content : QByteArray());
        const QStringList warnings = log.lines(QtWarningMsg);
        // The padding line is no valid entry and may cause a warning of its own, so a good list is
        // only checked for warnings about the signature and the size.
        if (!warning.isEmpty())
            QVERIFY2(anyContains(warnings, warning), qPrintable(warnings.join('\n')));
        else
            QVERIFY2(!anyContains(warnings, "SignedChecksums") && !anyContains(warnings, "larger"),
                qPrintable(warnings.join('\n')));
    }

    // A trusted file is read only whole, listed and matching, and only up to
    // the caller's limit.
    void readVerifiedFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("warning");

        QTest::newRow("listed, matching, 256000 bytes") << "exact" << 256000 << true << QString();
        QTest::newRow("listed, 256001 bytes")
            << "over" << 256001 << false << "File is larger than 256000bytes:";
        // A listed file that does not exist gives the same warning as one with the wrong content.
        QTest::newRow("listed, missing")
            << "missing" << 10 << false << "Checksum invalid for file missing";
        QTest::newRow("unlisted") << "unlisted" << 10 << false
                                  << "No valid checksum found for file \"unlisted\"";
        QTest::newRow("listed, changed")
            << "changed" << 10 << false << "Checksum invalid for file changed";
    }

    void readVerifiedFile()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(bool, readable);
        QFETCH(QString, warning);
        ConfigDirectory directory;
        const QByteArray data(size, 'x');
        QByteArray list;
        // All four names get the digest of the same data, so a row differs only in its name, its
        // size and what is written to disk. "unlisted" is left out here, but its file is written.
        for (const char *listed : { "exact", "over", "missing", "changed" })
            list += digest(data) + "  " + listed + "\n";
        publish(directory, list);
        // The changed file gets one byte more than the data its digest was made from.
        if (name != "missing")
            directory.write(name, name == "changed" ? data + "!" : data);
        SignedChecksums checksums(QDir(directory.path()), publicKey);
        // Created after the list has been loaded, so the warnings are those of the read alone.
        LogCapture log;
        QCOMPARE(checksums.readVerifiedFile(name, 256000), readable ? data : QByteArray());
        const QStringList warnings = log.lines(QtWarningMsg);
        if (readable)
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        else
            QVERIFY2(anyContains(warnings, warning), qPrintable(warnings.join('\n')));
    }

    // A newer signature file or list makes the next check load again, once.
    void reloadIfChanged()
    {
        ConfigDirectory directory;
        directory.write("a.txt", content);
        // Correctly signed but naming no file, so a.txt is refused at first for want of an entry
        // and not because of the signature.
        publish(directory, "\n");
        SignedChecksums checksums(QDir(directory.path()), publicKey);
        // The constructor has already loaded these files, so an unchanged directory gives no
        // reason to load again.
        QVERIFY(!checksums.reloadIfChanged());
        QVERIFY(checksums.readVerifiedFile("a.txt", 256000).isEmpty());

        publish(directory, digest(content) + "  a.txt\n");
        // Both versions may be written within the same tick of the file clock. Moving the time
        // five seconds ahead makes the new file clearly newer; ReadWrite opens it without
        // truncating it.
        QFile signature(directory.filePath("checksums.sha256.signature"));
        QVERIFY(signature.open(QIODevice::ReadWrite));
        QVERIFY(signature.setFileTime(
            QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        QVERIFY(checksums.reloadIfChanged());
        QCOMPARE(checksums.readVerifiedFile("a.txt", 256000), content);
        // The signature's time still lies in the future here. A second reload would mean that it
        // is compared with the clock and not with what was loaded last.
        QVERIFY(!checksums.reloadIfChanged());
    }

    // Only the first column names a CA, and only with a fingerprint of its
    // certificate.
    void trustedCas_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("skipped");

        // 32 bytes as upper-case pairs with colons between them: 64 digits and 31 colons, 95
        // characters.
        const QByteArray fingerprint = QByteArray::fromHex(digest("ca")).toHex(':').toUpper();
        QTest::newRow("name and fingerprint") << "Kelvoran CA|" + fingerprint + "\n"
                                              << QStringList { "Kelvoran CA" } << 0;
        // Blanks around the fingerprint are dropped and its case does not matter, but the name is
        // taken as it stands, including the two blanks before the bar.
        QTest::newRow("blanks before the bar kept, lower case, no line feed")
            << "Kelvoran CA  | " + fingerprint.toLower() << QStringList { "Kelvoran CA  " } << 0;
        // Lines of white space are skipped without a warning, and a third column is ignored, so
        // both A and B are accepted.
        QTest::newRow("white-space line skipped quietly")
            << " \t\nA|" + fingerprint + "\n\nB|" + fingerprint + "|extra\n"
            << QStringList { "A", "B" } << 0;
        QTest::newRow("name alone") << QByteArray("Kelvoran CA\n") << QStringList() << 1;
        QTest::newRow("empty fingerprint") << QByteArray("Kelvoran CA|\n") << QStringList() << 1;
        // Cutting three characters removes the last colon and pair, which leaves a well-formed
        // fingerprint of 31 bytes.
        QTest::newRow("31 bytes") << "Kelvoran CA|" + fingerprint.left(fingerprint.size() - 3)
                                  << QStringList() << 1;
        QTest::newRow("without colons") << "Kelvoran CA|" + digest("ca") << QStringList() << 1;
        // Relies on the fingerprint containing an A; without one the replacement would change
        // nothing and the CA would be accepted.
        QTest::newRow("not hexadecimal")
            << "Kelvoran CA|" + QByteArray(fingerprint).replace('A', 'G') << QStringList() << 1;
        QTest::newRow("empty file") << QByteArray() << QStringList() << 0;
    }

    void trustedCas()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QFETCH(int, skipped);
        LogCapture log;
        const auto cas = SecureNetworkAccessManager::parseTrustedCas(text);
        QStringList parsed;
        for (const auto &ca : cas) {
            parsed << ca.name;
            // The parser returns the raw 32 bytes, so upper and lower case in the file lead to the
            // same value.
            QCOMPARE(ca.fingerprint, QByteArray::fromHex(digest("ca")));
        }
        QCOMPARE(parsed, names);
        // Each rejected line gives exactly one warning. An empty file gives none, only the message
        // checked below.
        QCOMPARE(log.lines(QtWarningMsg).size(), skipped);
        if (text.isEmpty())
            QVERIFY(log.lines().contains("No trusted CA found"));
    }

    void protocolName_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("name");
        QTest::newRow("1.0") << int(QSsl::TlsV1_0) << "QSsl::TlsV1_0";
        QTest::newRow("1.2") << int(QSsl::TlsV1_2) << "QSsl::TlsV1_2";
        QTest::newRow("1.0 or later") << int(QSsl::TlsV1_0OrLater) << "QSsl::TlsV1_0OrLater";
        QTest::newRow("1.2 or later") << int(QSsl::TlsV1_2OrLater) << "QSsl::TlsV1_2OrLater";
        QTest::newRow("1.3") << int(QSsl::TlsV1_3) << "QSsl::TlsV1_3";
        QTest::newRow("1.3 or later") << int(QSsl::TlsV1_3OrLater) << "QSsl::TlsV1_3OrLater";
        // TLS 1.1 has no name of its own here and falls back to its number, which is taken from
        // the enum so that the row does not depend on Qt's value.
        QTest::newRow("1.1") << int(QSsl::TlsV1_1)
                             << QString("QSsl::SslProtocol(%1)").arg(int(QSsl::TlsV1_1));
        // Qt defines UnknownProtocol as -1, so the fallback has to cope with a negative number.
        QTest::newRow("unknown") << int(QSsl::UnknownProtocol) << "QSsl::SslProtocol(-1)";
    }

    void protocolName()
    {
        QFETCH(int, protocol);
        QFETCH(QString, name);
        QCOMPARE(SecureNetworkAccessManager::protocolName(QSsl::SslProtocol(protocol)), name);
    }
};

KELVORAN_TEST_MAIN(TestTrustFiles)

#include "tst_trustfiles.moc"
