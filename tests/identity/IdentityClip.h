// The generated clip and the picture hash of the identity checks, in standard
// types only, so that a program on the system's own headers uses them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvidentity {

// Picture t of a YV12 clip with moving edges and textures in every plane.
inline std::vector<uint8_t> Picture(int32_t width, int32_t height, int t) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2);
    auto plane = [&](int32_t w, int32_t h, int speed, int salt) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int mx = static_cast<int>(x) + speed * t;
                const int checker = ((mx / 12) ^ (static_cast<int>(y) / 10)) & 1;
                bytes.push_back(
                    static_cast<uint8_t>(40 + checker * 150 + ((mx * 7 + static_cast<int>(y) * 3 + salt) & 31)));
            }
        }
    };
    plane(width, height, 3, 0);
    plane(width / 2, height / 2, 1, 11);
    plane(width / 2, height / 2, 2, 23);
    return bytes;
}

// 64-bit FNV-1a.
inline uint64_t Fnv1a64(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace kvidentity
