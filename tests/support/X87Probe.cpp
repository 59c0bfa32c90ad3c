// The probe is one assembly routine: a compiler may place x87 work of its own (constants, spills)
// anywhere in C++ code, which in the MMX state would itself fail or hide the state, but never
// inside or across a routine whose every instruction is written out.
#include "X87Probe.h"

namespace kvtest {

// 1 + 1 on the x87 stack, classed by fxam: a normal number (C3 C2 C0 = 0 1 0) when the stack was
// free; with the stack taken the loads overflow it and leave a NaN (C0 alone). The status word is
// read without touching memory, both loads are popped again and the flags the probe raised are
// cleared. Uses eax only, the result register of every x86 calling convention.
__attribute__((naked, noinline)) bool X87Usable() {
    __asm__(
        "fld1\n\t"
        "fld1\n\t"
        "faddp\n\t"
        "fxam\n\t"
        "fnstsw %ax\n\t"
        "fstp %st(0)\n\t"
        "fnclex\n\t"
        "andl $0x4500, %eax\n\t"
        "cmpl $0x0400, %eax\n\t"
        "sete %al\n\t"
        "movzbl %al, %eax\n\t"
        "ret\n\t");
}

}  // namespace kvtest
