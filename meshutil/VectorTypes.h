/*
 * Defines vectors of two, three and four components, a quaternion and a 4x4 matrix as templates
 * over the component type, and gives short names to the float and double forms. All of them rest
 * on components lying side by side: vector and quaternion indexing counts on from the first
 * member, and the operators stamped out by the macro loop over the components through that
 * indexing. The size checks stop the build if one of the named types gains padding. Quaternions
 * and matrices get indexing, equality and an identity here, but no arithmetic.
 */
#pragma once
// Element types of the numeric library. Plain aggregates, packed, no constructors, so arrays of
// them can live in raw vectors and be moved as bytes.
#include <cstddef>
#include <cstdint>

namespace mu {

// Equality compares member by member, so for floats 0.0 equals -0.0 and a NaN is unequal even to
// itself; comparing the raw bytes would answer differently in both cases.
template <class T>
struct tvec2 {
    T x, y;

    // Counts from x in declaration order, so 0 is x and 1 is y. The index is not checked and must
    // stay below the number of components.
    T& operator[](size_t i) { return (&x)[i]; }
    const T& operator[](size_t i) const { return (&x)[i]; }
    bool operator==(const tvec2&) const = default;
};

// Three components without a fourth for padding: eight float3 are 24 consecutive floats, which the
// array kernels read as three full 256-bit registers.
template <class T>
struct tvec3 {
    T x, y, z;

    T& operator[](size_t i) { return (&x)[i]; }
    const T& operator[](size_t i) const { return (&x)[i]; }
    bool operator==(const tvec3&) const = default;
};

// Four floats fill a 128-bit register half exactly, but the type asks for no more alignment than T
// has, so vector code must use unaligned loads and stores on arrays of it.
template <class T>
struct tvec4 {
    T x, y, z, w;

    T& operator[](size_t i) { return (&x)[i]; }
    const T& operator[](size_t i) const { return (&x)[i]; }
    bool operator==(const tvec4&) const = default;
};

// Quaternion x, y, z, w (w last).
template <class T>
struct tquat {
    // Declaration order is also initializer order, so {0, 0, 0, 1} sets w and leaves the vector
    // part zero.
    T x, y, z, w;

    T& operator[](size_t i) { return (&x)[i]; }
    const T& operator[](size_t i) const { return (&x)[i]; }
    bool operator==(const tquat&) const = default;

    // The rotation that changes nothing: zero vector part, w of one.
    static constexpr tquat identity() { return {0, 0, 0, 1}; }
};

// 4x4 matrix, m[0] to m[15] in storage order: m[4c + r] is row r of column c; columns 0 to 2 are
// the axes, m[12], m[13], m[14] the translation. A point p maps to
// (m[0]x + m[4]y + m[8]z + m[12], m[1]x + m[5]y + m[9]z + m[13], m[2]x + m[6]y + m[10]z + m[14]).
template <class T>
struct tmat4x4 {
    // Example of the index rule: m[13] is 4 * 3 + 1, row 1 of column 3, the y part of the
    // translation.
    T m[16];

    // Takes the flat index 0 to 15, not a column; element (row r, column c) has to be asked for as
    // 4c + r. Not range-checked.
    T& operator[](size_t i) { return m[i]; }
    const T& operator[](size_t i) const { return m[i]; }
    bool operator==(const tmat4x4&) const = default;

    // The ones stand where row equals column, at 0, 5, 10 and 15.
    static constexpr tmat4x4 identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
    // The empty inner braces value-initialize all sixteen elements, the diagonal included, so this
    // maps every point to the origin.
    static constexpr tmat4x4 zero() { return {{}}; }
};

using float2 = tvec2<float>;
using float3 = tvec3<float>;
using float4 = tvec4<float>;
using quatf = tquat<float>;
using float4x4 = tmat4x4<float>;
using double4x4 = tmat4x4<double>;

// The kernels reinterpret arrays of these types as plain float arrays and step by 3 or 4 floats
// per element; padding would shift every element after the first.
static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16);
static_assert(sizeof(quatf) == 16 && sizeof(float4x4) == 64 && sizeof(double4x4) == 128);

// Component-wise arithmetic, in the obvious order of evaluation (no fused multiply-add).
#define MU_VEC_OPS(V)                                                                                        \
    template <class T>                                                                                       \
    constexpr V<T> operator+(const V<T>& a, const V<T>& b)                                                   \
    {                                                                                                        \
        V<T> r{};                                                                                            \
        for (size_t i = 0; i < sizeof(V<T>) / sizeof(T); ++i)                                                \
            r[i] = a[i] + b[i];                                                                              \
        return r;                                                                                            \
    }                                                                                                        \
    template <class T>                                                                                       \
    constexpr V<T> operator-(const V<T>& a, const V<T>& b)                                                   \
    {                                                                                                        \
        V<T> r{};                                                                                            \
        for (size_t i = 0; i < sizeof(V<T>) / sizeof(T); ++i)                                                \
            r[i] = a[i] - b[i];                                                                              \
        return r;                                                                                            \
    }                                                                                                        \
    template <class T>                                                                                       \
    constexpr V<T> operator*(const V<T>& a, const V<T>& b)                                                   \
    {                                                                                                        \
        V<T> r{};                                                                                            \
        for (size_t i = 0; i < sizeof(V<T>) / sizeof(T); ++i)                                                \
            r[i] = a[i] * b[i];                                                                              \
        return r;                                                                                            \
    }                                                                                                        \
    template <class T>                                                                                       \
    constexpr V<T> operator*(const V<T>& a, T s)                                                             \
    {                                                                                                        \
        V<T> r{};                                                                                            \
        for (size_t i = 0; i < sizeof(V<T>) / sizeof(T); ++i)                                                \
            r[i] = a[i] * s;                                                                                 \
        return r;                                                                                            \
    }                                                                                                        \
    template <class T>                                                                                       \
    constexpr V<T> operator-(const V<T>& a)                                                                  \
    {                                                                                                        \
        V<T> r{};                                                                                            \
        for (size_t i = 0; i < sizeof(V<T>) / sizeof(T); ++i)                                                \
            r[i] = -a[i];                                                                                    \
        return r;                                                                                            \
    }

// Each use stamps out five operators: sum, difference, product by component, product with a scalar
// on the right, and negation. The loop count comes from the sizes, for tvec3<float> 12 / 4 = 3.
// The scalar must have exactly type T, because both arguments take part in deducing it: a float3
// times the double 2.0 does not compile.
MU_VEC_OPS(tvec2)
MU_VEC_OPS(tvec3)
MU_VEC_OPS(tvec4)
#undef MU_VEC_OPS

} // namespace mu
