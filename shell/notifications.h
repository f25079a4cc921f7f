#pragma once

#include "platform_op.h"

#include <vector>

namespace talvorin {

class App;

// Desktop notifications through the freedesktop notification service.
// notification.goal {title, body, matchId}: shown only while the main window is
// not focused (resolves {shown: false} otherwise); clicking it brings the main
// window forward and sends it "widget://select" with the match id.
// notification.check: resolves {server} when a notification service answers.
// Both fail with "notification: …" when the desktop has no such service.
std::vector<PlatformOp> notification_operations(App& app);

}
