/*
 * Changes environment variables and puts the earlier values back on destruction.
 */
#include "EnvironmentOverride.h"

#include <QFile>

namespace kelvoran::test {

void EnvironmentOverride::set(const char *name, const QString &value)
{
    // Only the first change saves a value; after "a", "b", "c" the destructor restores "a".
    if (!m_saved.contains(name))
        m_saved.insert(name, qgetenv(name));
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
}

EnvironmentOverride::~EnvironmentOverride()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // Null means the variable was unset, whereas an empty value is set again as empty.
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

} // namespace kelvoran::test
