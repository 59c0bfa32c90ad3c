// The trial instructions of the processor probes, run by each build's own
// rule: under the system's exception handling on Windows
// (win32/cpu_trial.cpp), counted as executed elsewhere (posix/cpu_trial.cpp),
// where every processor the layer runs on has SSE and SSE2. Standard types
// only, so that the file that includes <windows.h> implements it.
#pragma once

#include <cstdint>

namespace kv::cpu {

// Runs the trial instruction (1: an SSE instruction, 2: an SSE2 instruction,
// 3: an undefined instruction, for tests) and returns the exception code it
// raised, or 0 when it executed.
uint32_t RunSystemTrial(uint32_t trial);

}  // namespace kv::cpu
