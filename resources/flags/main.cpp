// Converts Debian's country flags into the pictures the screens load: the
// squared SVG as it is, checked to render without a complaint, and the 4:3
// PNG scaled down to the size the classic screens draw it at.
//
// usage: kelvoran_flag_converter <svg dir> <png dir> <output dir> <code>...

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

namespace {

const QSize pngSize(64, 48);
const QSize svgCheckSize(35, 35);

QStringList complaints;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        complaints << message;
}

bool fail(const QString &message)
{
    std::fprintf(stderr, "kelvoran_flag_converter: %s\n", qPrintable(message));
    return false;
}

bool convert(const QDir &svgDir, const QDir &pngDir, const QDir &output, const QString &code)
{
    const QString svgSource = svgDir.filePath(code + ".svg");
    const QString svgTarget = output.filePath("flag_" + code + ".svg");
    complaints.clear();
    QImageReader reader(svgSource, "svg");
    reader.setScaledSize(svgCheckSize);
    if (reader.read().isNull() || !complaints.isEmpty())
        return fail(svgSource + ": " + reader.errorString() + ' ' + complaints.join(' '));
    QFile::remove(svgTarget);
    if (!QFile::copy(svgSource, svgTarget))
        return fail("cannot write " + svgTarget);

    const QString pngSource = pngDir.filePath(code + ".png");
    const QImage picture(pngSource);
    if (picture.isNull())
        return fail(pngSource + ": not a picture");
    const QString pngTarget = output.filePath("flag_" + code + ".png");
    if (!picture.scaled(pngSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(pngTarget, "png"))
        return fail("cannot write " + pngTarget);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 5)
        return fail("usage: kelvoran_flag_converter <svg dir> <png dir> <output dir> <code>..."), 2;
    qInstallMessageHandler(collect);
    const QDir output(arguments.at(3));
    if (!output.exists() && !QDir().mkpath(output.path()))
        return fail("cannot create " + output.path()), 1;
    for (const QString &code : arguments.mid(4))
        if (!convert(QDir(arguments.at(1)), QDir(arguments.at(2)), output, code))
            return 1;
    return 0;
}
