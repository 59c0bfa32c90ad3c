/*
 * Answers every system trial with kTrialExecuted, whatever the argument.
 */
#include "cpu_trial.h"

#include "platform/cpu.h"

uint32_t kv::cpu::RunSystemTrial(uint32_t) { return kTrialExecuted; }
