#pragma once

// Long randomised runs make the worker and the transport write thousands of
// debug lines; these tests keep the warnings and drop the rest.

#include <QtGlobal>

namespace e2e {

void drop_debug_output();

} // namespace e2e
