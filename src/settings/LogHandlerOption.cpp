#include "settings/LogHandlerOption.h"

#include <QDebug>

namespace {

class StdErrHandlerOption : public LogHandlerOption {
public:
    StdErrHandlerOption() : LogHandlerOption(0) { }
    QString name() const override { return QStringLiteral("StdErr"); }
};

class FileHandlerOption : public LogHandlerOption {
public:
    FileHandlerOption() : LogHandlerOption(1) { }
    QString name() const override { return QStringLiteral("File"); }
};

class NullHandlerOption : public LogHandlerOption {
public:
    NullHandlerOption() : LogHandlerOption(2) { }
    QString name() const override { return QStringLiteral("None"); }
};

StdErrHandlerOption stdErrOption;
FileHandlerOption fileOption;
NullHandlerOption nullOption;

// The settings dialog carries destinations as item data.
void registerMetaType()
{
    qRegisterMetaType<LogHandlerOption *>("LogHandlerOption*");
}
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
    for (LogHandlerOption *option : { stdErr(), file(), none() }) {
        if (option->name() == name)
            return option;
    }
    qDebug().noquote() << "Unexpected Log option: " + name;
    return none();
}
