/*
 * Defines the cue interface's destructor out of line, in one place.
 */
#include "platform/auth/FingerprintPrompt.h"

namespace lumetra {

FingerprintPrompt::~FingerprintPrompt() = default;

} // namespace lumetra
