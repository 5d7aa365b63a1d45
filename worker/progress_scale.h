#pragma once

// signal_progress_change's full scale: the update is signed there; a run that
// went through reports a value above it.
constexpr int PROGRESS_FULL_SCALE = 0x8000;
