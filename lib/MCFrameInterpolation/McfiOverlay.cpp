// Diagnostic overlay drawn into the output luma.
#include "McfiContext.h"

namespace mcfi {

void McfiDrawSplitLine(McfiContext*) {}
void McfiDrawVectors(McfiContext*) {}
void McfiDrawStats(McfiContext*) {}

}  // namespace mcfi
