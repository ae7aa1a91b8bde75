#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kelvoran::test {

// Sets or unsets environment variables for as long as it lives.
class EnvironmentOverride {
public:
    EnvironmentOverride() = default;
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

    // A null value unsets the variable.
    void set(const char *name, const QString &value);

private:
    QMap<QByteArray, QByteArray> m_saved;
};

} // namespace kelvoran::test
