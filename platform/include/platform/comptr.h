// One counted reference to a COM interface, released when the holder goes.
//
// Header-only and free of the layer's own types, so that programs built on the system's COM
// headers hold their references the same way as those built on this layer.
#pragma once

#include <utility>

namespace kv {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    explicit ComPtr(T* p) : m_p(p) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(other.detach());
        return *this;
    }

    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Where a call that returns a new reference stores it; the one held so far is released
    // first, so that the holder can be filled again.
    T** put() {
        reset();
        return &m_p;
    }
    // put() for the calls that return a reference through void** (QueryInterface).
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // Releases the reference held (after the holder is cleared, so that a release that comes
    // back here finds it empty) and takes over p.
    void reset(T* p = nullptr) {
        T* old = std::exchange(m_p, p);
        if (old != nullptr) old->Release();
    }
    // Hands the reference over to the caller.
    T* detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

}  // namespace kv
