#include "settings/InstallationKey.h"

#include "base/UserFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Separate these derived keys from any other use of the same secret, and the
// keys of the sealed values from those of the older stream-enciphered ones.
const QByteArray derivationContext = QByteArrayLiteral("Kelvoran settings secret v1:");
const QByteArray boxDerivationContext = QByteArrayLiteral("Kelvoran settings sealed value v2:");

std::optional<QByteArray> derivedKey(
    const QByteArray &key, const QByteArray &context, const QString &valueName, int size)
{
    if (key.size() != InstallationKey::size || sodium_init() < 0)
        return std::nullopt;
    const QByteArray input = context + valueName.toUtf8();
    QByteArray derived(size, '\0');
    if (crypto_generichash(reinterpret_cast<unsigned char *>(derived.data()),
            static_cast<size_t>(derived.size()),
            reinterpret_cast<const unsigned char *>(input.constData()),
            static_cast<unsigned long long>(input.size()),
            reinterpret_cast<const unsigned char *>(key.constData()),
            static_cast<size_t>(key.size()))
        != 0)
        return std::nullopt;
    return derived;
}

} // namespace

InstallationKey::InstallationKey(const QString &settingsFilePath)
{
    const QFileInfo settingsFile(settingsFilePath);
    m_path = settingsFile.absoluteDir().filePath(
        settingsFile.completeBaseName() + QStringLiteral(".key"));
}

std::optional<QByteArray> InstallationKey::load() const
{
    // Her file, where she keeps it: through her links, never waiting on a
    // FIFO in its place.
    UserFile::Rules rules;
    rules.bound = size;
    QString problem;
    std::optional<QByteArray> key = UserFile::read(m_path, &problem, rules);
    if (key && key->size() == size)
        return key;
    if (key) {
        sodium_memzero(key->data(), static_cast<size_t>(key->size()));
        problem = QStringLiteral("it holds %1 bytes, not %2").arg(key->size()).arg(size);
    }
    if (!problem.isEmpty())
        qWarning().noquote() << "The key of the stored secrets at" << m_path
                             << "cannot be used:" << problem;
    return std::nullopt;
}

std::optional<QByteArray> InstallationKey::loadOrCreate(bool *created) const
{
    *created = false;
    if (std::optional<QByteArray> key = load())
        return key;

    // Looked at as she would, through her links.
    struct stat status { };
    const QByteArray path = QFile::encodeName(m_path);
    std::optional<QByteArray> key;
    if (::stat(path.constData(), &status) != 0 && errno == ENOENT)
        key = create(AtomicFileWriter::Placement::KeepExisting);
    else if (S_ISREG(status.st_mode) && status.st_size != size)
        key = create(AtomicFileWriter::Placement::Replace);
    else
        return std::nullopt; // unreadable for a reason a new file would not mend; logged by load()

    // Another process may have placed its key first; that one counts.
    *created = key.has_value();
    if (!key)
        key = load();
    return key;
}

std::optional<QByteArray> InstallationKey::create(AtomicFileWriter::Placement placement) const
{
    if (sodium_init() < 0)
        return std::nullopt;
    const QFileInfo target(m_path);
    if (!QDir().mkpath(target.absolutePath())) {
        qWarning().noquote() << "Cannot create" << target.absolutePath();
        return std::nullopt;
    }

    QByteArray key(size, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // Written whole under a private name first and then put into place, so
    // no reader ever sees a part of a key.
    AtomicFileWriter writer(m_path, 0600);
    writer.followLinks();
    // The file belongs to the invoking user even when made while running as root.
    if (::geteuid() != ::getuid())
        writer.setOwner(::getuid(), ::getgid());
    writer.setPlacement(placement);
    switch (writer.write(key)) {
    case AtomicFileWriter::Result::Written:
        break;
    case AtomicFileWriter::Result::NotSynced:
        // The key is in place and in use; only a crash right now could lose it.
        qWarning().noquote() << "The key of the stored secrets at" << m_path
                             << "may not be on disk yet:" << writer.errorString();
        break;
    case AtomicFileWriter::Result::AlreadyExists:
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        return std::nullopt;
    case AtomicFileWriter::Result::NotWritten:
    case AtomicFileWriter::Result::NotReplaced:
        qWarning().noquote() << "Cannot create the key of the stored secrets at" << m_path << ":"
                             << writer.errorString();
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        return std::nullopt;
    }
    if (placement == AtomicFileWriter::Placement::Replace)
        qWarning().noquote() << "Replaced the damaged key of the stored secrets at" << m_path;
    return key;
}

std::optional<Salsa20> InstallationKey::cipherFor(const QByteArray &key, const QString &valueName)
{
    const std::optional<QByteArray> derived
        = derivedKey(key, derivationContext, valueName, Salsa20::keySize + Salsa20::nonceSize);
    if (!derived)
        return std::nullopt;
    return makeSalsa20(derived->right(Salsa20::nonceSize), derived->left(Salsa20::keySize));
}

std::optional<SecretBox> InstallationKey::boxFor(const QByteArray &key, const QString &valueName)
{
    const std::optional<QByteArray> derived
        = derivedKey(key, boxDerivationContext, valueName, SecretBox::keySize);
    if (!derived)
        return std::nullopt;
    return SecretBox(*derived);
}
