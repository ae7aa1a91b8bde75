/*
 * Tests whether a name can stand for an entry directly inside a directory, and masks unprintable
 * bytes for messages.
 */
#include "LauncherRefusal.h"

bool isPlainBaseName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string shownWord(std::string word)
{
    for (char &c : word) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    }
    return word;
}
