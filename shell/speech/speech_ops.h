#pragma once

#include "platform_op.h"

#include <vector>

namespace talvorin {

// speech.speak {text, rate?}: speaks the text in Mandarin on the default audio
// output; resolves {spoken: true} once played, or fails (no audio output, no
// voice, too many texts waiting). speech.check: the same test without a text.
std::vector<PlatformOp> speech_operations();

}
