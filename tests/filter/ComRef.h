// A counted reference for tests.
#pragma once

namespace kvtest {

// Holds one reference to an interface.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over the caller's reference without AddRef; the destructor gives it back.
    explicit Ref(T* p) : m_p(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    // Releases the old reference first, since the callee overwrites the slot.
    T** put() {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (m_p != nullptr) {
            T* p = m_p;
            // Cleared before Release, so code run by that call finds this holder already empty.
            m_p = nullptr;
            p->Release();
        }
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

}  // namespace kvtest
