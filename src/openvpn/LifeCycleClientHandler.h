#pragma once

#include "events/NullHandler.h"

// Holds the version client's place in the handler list; it reacts to no
// event (the legacy-signals handler asks for the version check).
class LifeCycleClientHandler : public NullHandler { };
