/*
 * Counts calls of note in one process-wide atomic, so concurrent starts are not lost.
 */
#include "os/ProgramStarts.h"

#include <atomic>

namespace {

std::atomic<int> started { 0 };

} // namespace

void ProgramStarts::note()
{
    ++started;
}

int ProgramStarts::count()
{
    return started.load();
}
