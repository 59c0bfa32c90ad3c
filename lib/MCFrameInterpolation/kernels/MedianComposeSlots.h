// Slot enumeration for the compose families: F(posA, posB) for every posB of
// one posA, or for all 256 slots in slot order. Used to instantiate members
// and to give them their names.
#pragma once

#define MCFI_FOR_POS_B(F, A)                                                                                    \
    F(A, 0)                                                                                                     \
    F(A, 1) F(A, 2) F(A, 3) F(A, 4) F(A, 5) F(A, 6) F(A, 7) F(A, 8) F(A, 9) F(A, 10) F(A, 11) F(A, 12) F(A, 13) \
        F(A, 14) F(A, 15)

// The 64 slots of a quarter of a table: posA = 4 * q + 0 to 4 * q + 3.
#define MCFI_FOR_QUARTER_0(F) MCFI_FOR_POS_B(F, 0) MCFI_FOR_POS_B(F, 1) MCFI_FOR_POS_B(F, 2) MCFI_FOR_POS_B(F, 3)
#define MCFI_FOR_QUARTER_1(F) MCFI_FOR_POS_B(F, 4) MCFI_FOR_POS_B(F, 5) MCFI_FOR_POS_B(F, 6) MCFI_FOR_POS_B(F, 7)
#define MCFI_FOR_QUARTER_2(F) MCFI_FOR_POS_B(F, 8) MCFI_FOR_POS_B(F, 9) MCFI_FOR_POS_B(F, 10) MCFI_FOR_POS_B(F, 11)
#define MCFI_FOR_QUARTER_3(F) MCFI_FOR_POS_B(F, 12) MCFI_FOR_POS_B(F, 13) MCFI_FOR_POS_B(F, 14) MCFI_FOR_POS_B(F, 15)

#define MCFI_FOR_ALL_SLOTS(F) MCFI_FOR_QUARTER_0(F) MCFI_FOR_QUARTER_1(F) MCFI_FOR_QUARTER_2(F) MCFI_FOR_QUARTER_3(F)

// The 16 positions of a block-matching family.
#define MCFI_FOR_POS(F) F(0) F(1) F(2) F(3) F(4) F(5) F(6) F(7) F(8) F(9) F(10) F(11) F(12) F(13) F(14) F(15)
