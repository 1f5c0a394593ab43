// Words of the live records that one thread writes and others read: whole
// 32-bit loads and stores, so a reader never sees half a value.
#pragma once
#include <cstdint>

template <class T>
inline T LiveLoad(const T& word) {
    static_assert(sizeof(T) == 4, "live words are 32-bit");
    T out;
    __atomic_load(&word, &out, __ATOMIC_RELAXED);
    return out;
}

template <class T>
inline void LiveStore(T& word, T value) {
    static_assert(sizeof(T) == 4, "live words are 32-bit");
    __atomic_store(&word, &value, __ATOMIC_RELAXED);
}

inline unsigned char LiveLoadByte(const unsigned char& b) { return __atomic_load_n(&b, __ATOMIC_RELAXED); }
inline void LiveStoreByte(unsigned char& b, unsigned char v) { __atomic_store_n(&b, v, __ATOMIC_RELAXED); }
