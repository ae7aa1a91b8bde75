/*
 * Keeps the log destinations as static objects of one private class and hands out pointers to
 * them; fromName maps a stored name back to one of those same objects.
 */
#include "settings/LogHandlerOption.h"

#include <QDebug>

namespace {

// The destinations differ only in their names.
class LogHandlerKind final : public LogHandlerOption {
public:
    LogHandlerKind(int id, const char *name) : LogHandlerOption(id), m_name(name) { }
    QString name() const override { return QString::fromLatin1(m_name); }

private:
    const char *const m_name;
};

LogHandlerKind stdErrOption(0, "StdErr");
LogHandlerKind fileOption(1, "File");
LogHandlerKind nullOption(2, "None");

// The settings dialog carries destinations as item data.
void registerMetaType()
{
    qRegisterMetaType<LogHandlerOption *>("LogHandlerOption*");
}
// Runs during static initialisation, so no caller has to register the pointer type first.
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

LogHandlerOption *LogHandlerOption::stdErr()
{
    return &stdErrOption;
}

LogHandlerOption *LogHandlerOption::file()
{
    return &fileOption;
}

LogHandlerOption *LogHandlerOption::none()
{
    return &nullOption;
}

LogHandlerOption *LogHandlerOption::fromName(const QString &name)
{
    // The comparison is case-sensitive: "file" does not match "File" and ends at none().
    for (LogHandlerOption *option : { stdErr(), file(), none() }) {
        if (option->name() == name)
            return option;
    }
    qDebug().noquote() << "Unexpected Log option: " + name;
    return none();
}
