// Enciphers standard input with the test key, the way the provider enciphers its
// lists, so the enciphered fixtures can be made again:
//   encipher_fixture < plain.txt > configs-stealth-proxies.csv
//   printf 'secret' | encipher_fixture --base64     (a "pass" value of config5.json)
// tests/fixtures/regenerate-enciphered-fixtures runs it over every fixture.

#include "TestStreamKey.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const bool base64 = argc == 2 && std::strcmp(argv[1], "--base64") == 0;
    if (argc > 2 || (argc == 2 && !base64)) {
        std::fprintf(stderr, "usage: %s [--base64] < plain > enciphered\n", argv[0]);
        return 2;
    }
    QByteArray plain;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        plain.append(buffer, static_cast<int>(count));

    QByteArray output = testkey::encipher(plain);
    if (base64)
        output = output.toBase64();
    std::fwrite(output.constData(), 1, static_cast<size_t>(output.size()), stdout);
    return 0;
}
