/*
 * Writes the text to a temporary file as UTF-8 and gives its path.
 */
#include "SecretFile.h"

namespace kelvoran::test {

SecretFile::SecretFile(const QString &text)
{
    if (m_file.open()) {
        m_file.write(text.toUtf8());
        m_file.flush();
    }
}

QString SecretFile::path() const
{
    return m_file.fileName();
}

} // namespace kelvoran::test
