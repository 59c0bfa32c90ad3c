#include "BfiKernels.h"

void BfiInitSimdKernels(BfiKernels*, uint32_t) {}
void BfiInitMatchKernelsSse(BfiKernels*, uint32_t) {}
bool BfiHasSimdKernels() { return false; }
