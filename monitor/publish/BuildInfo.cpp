// The build's version and commit, given by the build system to this file
// alone, so a new commit rebuilds nothing else.
#include "monitor/publish/Metrics.h"

namespace cx {

const char* BuildVersion() {
    return CALORIX_BUILD_VERSION;
}

const char* BuildCommit() {
    return CALORIX_BUILD_COMMIT;
}

}  // namespace cx
