/*
 * Filters the checked lines by directive name into a new list, keeping the order of the rest.
 */
#include "leaveOutRemotes.h"

std::vector<ConfigurationLine> leaveOutRemotes(const std::vector<ConfigurationLine> &lines)
{
    std::vector<ConfigurationLine> kept;
    for (const ConfigurationLine &line : lines) {
        if (line.directive != "remote" && line.directive != "remote-random")
            kept.push_back(line);
    }
    return kept;
}
