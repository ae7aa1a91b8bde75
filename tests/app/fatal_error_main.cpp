#include "base/AbstractRunnable.h"
#include "base/QuitApplicationException.h"
#include "base/RunnableException.h"
#include "entry/runApplication.h"

#include <QString>
#include <cstdio>
#include <stdexcept>

namespace {

// Throws what the first argument names out of run(), so that a test sees how
// the process entry ends the program. Says when it is deleted.
class ThrowingRunnable : public AbstractRunnable {
public:
    explicit ThrowingRunnable(const QString &kind) : m_kind(kind) { }
    ~ThrowingRunnable() override { std::fputs("throwing run mode deleted\n", stderr); }

    int run() override
    {
        if (m_kind == QLatin1String("quit"))
            throw QuitApplicationException(QStringLiteral("Another instance runs"), 7);
        if (m_kind == QLatin1String("runnable"))
            throw RunnableException(QStringLiteral("Error: client negotiation failed. Please "
                                                   "check the log for more details"),
                11);
        throw std::runtime_error("Could not listen on port 8080 (\xc3\xbc)");
    }

private:
    QString m_kind;
};

} // namespace

int main(int argc, char *argv[])
{
    return runApplication(argc, argv, [](int argc, char *argv[]) {
        return std::make_unique<ThrowingRunnable>(
            argc > 1 ? QString::fromUtf8(argv[1]) : QString());
    });
}
