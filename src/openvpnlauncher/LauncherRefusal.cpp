#include "LauncherRefusal.h"

bool isPlainBaseName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
