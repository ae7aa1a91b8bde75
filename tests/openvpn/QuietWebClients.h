#pragma once

#include "web/LifeCycleClient.h"
#include "web/WebConfigSource.h"

namespace kelvoran::test {

// Web clients that ask nothing: the handlers' runs need them, and no test
// here is about their queries.
class QuietLifeCycleClient : public LifeCycleClient {
public:
    QuietLifeCycleClient()
        : LifeCycleClient(nullptr, "KelvoranDesktop", SemanticVersion(), "", "", QString())
    {
    }
    void checkVersion() override { }
};

class QuietConfigSource : public WebConfigSource {
public:
    QuietConfigSource() : WebConfigSource(nullptr, "KelvoranDesktop", SemanticVersion(), "") { }
    void checkForUpdate() override { }
};

} // namespace kelvoran::test
