/*
 * Gives the prompt interface's virtual destructor its one out-of-line definition.
 */
#include "platform/auth/PasswordPrompt.h"

namespace lumetra {

PasswordPrompt::~PasswordPrompt() = default;

} // namespace lumetra
