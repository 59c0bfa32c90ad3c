// The handle of method 9 ("kmad"), visible to tests of the method.
#pragma once

#include <cstdint>

struct MadContext;

struct DeintMadHandle {
    MadContext* context;  // owned
    int32_t last_field;   // number of the last field processed; -1 after creation
    int32_t grid_mode;    // non-zero: block steps of 8 pixels; 0: steps of 12
};
