// The reader of the settings file, which the user writes and a process that
// can take root back reads: no text may crash it, leak, loop or allocate
// without bound, nor let an exception out.
#include "settings/IniText.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

namespace {

// Every unreadable key is logged; millions of runs would bury the report.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// The input as the stream of a tagged value, every byte escaped, so that the
// stream check sees exactly these bytes.
QByteArray tagged(const char *tag, const QByteArray &bytes)
{
    static const char hexDigits[] = "0123456789abcdef";
    QByteArray text = QByteArray("key=@") + tag + '(';
    for (const char byte : bytes) {
        text += "\\x";
        text += hexDigits[quint8(byte) >> 4];
        text += hexDigits[quint8(byte) & 0xf];
    }
    return text + ")\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // As a file, and as the file the program writes back of it.
    IniText::read(IniText::write(IniText::read(input)));
    // As the stream of each tagged form that QDataStream would read.
    IniText::read(tagged("Variant", input));
    IniText::read(tagged("DateTime", input));
    return 0;
}
