// Times loadServerSites on a catalogue of realistic size. The catalogue is
// read anew on every request, so this is the cost of every site question.
//   bench_serverlist_catalogue [rows] [runs]
// Build it in Release for figures that mean anything.

#include "ConfigDirectory.h"
#include "GeneratedCatalogue.h"
#include "TemporaryHome.h"
#include "serverlist/ServerCatalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

// A load reads and parses every file again; on an idle machine of our kind it takes 8-10 ms.
constexpr qint64 budgetMs = 15;

void discard(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char *argv[])
{
    kelvoran::test::TemporaryHome home;
    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int rows = arguments.size() > 1 ? arguments.at(1).toInt() : 5000;
    const int runs = arguments.size() > 2 ? arguments.at(2).toInt() : 20;
    if (rows <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: %s [rows] [runs]\n", qPrintable(arguments.first()));
        return 2;
    }

    ConfigDirectory directory;
    writeGeneratedCatalogue(directory, rows);

    // The log handler is the application's business; keep the terminal out of the figures.
    qInstallMessageHandler(discard);
    int sites = loadServerSites().size();

    QList<qint64> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        sites = loadServerSites().size();
        times.append(timer.elapsed());
    }
    std::sort(times.begin(), times.end());
    const qint64 median = times.at(times.size() / 2);
    std::printf("loadServerSites: %d rows, %d sites, %d runs: min %lld ms, median %lld ms, "
                "max %lld ms (budget %lld ms)\n",
        rows, sites, runs, times.first(), median, times.last(), budgetMs);
    return median < budgetMs ? 0 : 1;
}
