// TEMPORARY stand-in until the updater plugin lands: no updater operations.
// Deleted when the real one is merged.
#include "platform_op.h"

namespace talvorin {

std::vector<PlatformOp> updater_operations()
{
    return {};
}

}
