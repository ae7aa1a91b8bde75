#pragma once

#include <QMetaType>
#include <QString>

// Where the application's log output goes. Each destination is one
// process-wide object; holders keep plain pointers and store only the name.
class LogHandlerOption {
public:
    LogHandlerOption(const LogHandlerOption &) = delete;
    LogHandlerOption &operator=(const LogHandlerOption &) = delete;

    virtual QString name() const = 0;
    int id() const { return m_id; }

    bool operator==(const LogHandlerOption &other) const { return m_id == other.m_id; }
    bool operator!=(const LogHandlerOption &other) const { return m_id != other.m_id; }

    static LogHandlerOption *stdErr();
    static LogHandlerOption *file();
    static LogHandlerOption *none();

    // Exact names only; anything else gives None, with a debug line. Never null.
    static LogHandlerOption *fromName(const QString &name);

protected:
    explicit constexpr LogHandlerOption(int id) : m_id(id) { }
    // The destinations live until the process ends and are never deleted by holders.
    ~LogHandlerOption() = default;

private:
    const int m_id;
};

Q_DECLARE_METATYPE(LogHandlerOption *)
