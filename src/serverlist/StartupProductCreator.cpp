/*
 * Holds the one creator of the process in a static that all three functions reach through
 * installedCreator. A creator has to be installed before installed() is called.
 */
#include "serverlist/StartupProductCreator.h"

#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<StartupProductCreator> &installedCreator()
{
    static std::unique_ptr<StartupProductCreator> creator;
    return creator;
}

} // namespace

void StartupProductCreator::install(std::unique_ptr<StartupProductCreator> creator)
{
    // Destroys the previous creator, so references obtained earlier from installed() must no
    // longer be used.
    installedCreator() = std::move(creator);
}

bool StartupProductCreator::isInstalled()
{
    return installedCreator() != nullptr;
}

const StartupProductCreator &StartupProductCreator::installed(const char *product)
{
    const std::unique_ptr<StartupProductCreator> &creator = installedCreator();
    if (!creator) {
        throw std::logic_error(std::string("No StartupProductCreator installed to create the ")
            + product + " of a connection attempt");
    }
    return *creator;
}
