// Whether x87 arithmetic works at this moment: it fails while the MMX state is set (a kernel left
// it uncleared), because every x87 register is then taken.
#pragma once

namespace kvtest {

bool X87Usable();

}  // namespace kvtest
