#include "settings/InstallationKey.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Separates these derived keys from any other use of the same secret.
const QByteArray derivationContext = QByteArrayLiteral("Kelvoran settings secret v1:");

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool readFully(int fd, char *buffer, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

bool writeFully(int fd, const char *buffer, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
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
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            qWarning().noquote() << "Cannot read the key of the stored secrets at" << m_path << ":"
                                 << systemError();
        return std::nullopt;
    }
    struct stat status { };
    QByteArray key(size, '\0');
    const bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == size
        && readFully(fd, key.data(), size);
    ::close(fd);
    if (!ok) {
        qWarning().noquote() << "The key of the stored secrets at" << m_path << "is damaged";
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        return std::nullopt;
    }
    return key;
}

std::optional<QByteArray> InstallationKey::loadOrCreate(bool *created) const
{
    *created = false;
    if (std::optional<QByteArray> key = load())
        return key;

    struct stat status { };
    const QByteArray path = QFile::encodeName(m_path);
    std::optional<QByteArray> key;
    if (::lstat(path.constData(), &status) != 0 && errno == ENOENT)
        key = create(Placement::KeepExisting);
    else if (S_ISREG(status.st_mode) && status.st_size != size)
        key = create(Placement::Replace);
    else
        return std::nullopt; // unreadable for a reason a new file would not mend; logged by load()

    // Another process may have placed its key first; that one counts.
    *created = key.has_value();
    if (!key)
        key = load();
    return key;
}

std::optional<QByteArray> InstallationKey::create(Placement placement) const
{
    if (sodium_init() < 0)
        return std::nullopt;
    const QFileInfo target(m_path);
    if (!QDir().mkpath(target.absolutePath())) {
        qWarning().noquote() << "Cannot create" << target.absolutePath();
        return std::nullopt;
    }

    // Written whole under a private name first and then linked into place, so
    // no reader ever sees a part of a key.
    const QString temporary
        = m_path + QStringLiteral(".%1").arg(randombytes_random(), 8, 16, QLatin1Char('0'));
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const int fd = ::open(
        temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << "Cannot create the key of the stored secrets at" << temporary << ":"
                             << systemError();
        return std::nullopt;
    }
    QByteArray key(size, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // The file belongs to the invoking user even when made while running as root.
    bool ok = ::fchmod(fd, 0600) == 0
        && (::geteuid() == ::getuid() || ::fchown(fd, ::getuid(), ::getgid()) == 0)
        && writeFully(fd, key.constData(), size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;

    const QByteArray path = QFile::encodeName(m_path);
    if (ok) {
        ok = placement == Placement::Replace
            ? ::rename(temporaryPath.constData(), path.constData()) == 0
            : ::link(temporaryPath.constData(), path.constData()) == 0;
        if (!ok && errno == EEXIST) {
            ::unlink(temporaryPath.constData());
            return std::nullopt;
        }
    }
    if (!ok)
        qWarning().noquote() << "Cannot create the key of the stored secrets at" << m_path << ":"
                             << systemError();
    ::unlink(temporaryPath.constData());
    if (!ok)
        return std::nullopt;
    if (placement == Placement::Replace)
        qWarning().noquote() << "Replaced the damaged key of the stored secrets at" << m_path;
    return key;
}

std::optional<Salsa20> InstallationKey::cipherFor(const QByteArray &key, const QString &valueName)
{
    if (key.size() != size || sodium_init() < 0)
        return std::nullopt;
    const QByteArray input = derivationContext + valueName.toUtf8();
    QByteArray derived(Salsa20::keySize + Salsa20::nonceSize, '\0');
    if (crypto_generichash(reinterpret_cast<unsigned char *>(derived.data()),
            static_cast<size_t>(derived.size()),
            reinterpret_cast<const unsigned char *>(input.constData()),
            static_cast<unsigned long long>(input.size()),
            reinterpret_cast<const unsigned char *>(key.constData()),
            static_cast<size_t>(key.size()))
        != 0)
        return std::nullopt;
    return makeSalsa20(derived.right(Salsa20::nonceSize), derived.left(Salsa20::keySize));
}
