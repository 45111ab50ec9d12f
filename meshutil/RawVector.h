#pragma once
// Growable arrays of plain elements in 64-byte-aligned storage.
//
// Elements are moved only as raw bytes: no constructor or destructor of T ever runs and new
// elements are left uninitialised. Counts and indices are not checked against size().
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "meshutil/AlignedMemory.h"

namespace mu {

namespace detail {

inline constexpr uint64_t kRawVectorAlignment = 64;

template <class T>
T* allocateElements(size_t count)
{
    if (count > SIZE_MAX / sizeof(T))
        throw std::bad_alloc();
    return static_cast<T*>(alignedMalloc(uint64_t(count) * sizeof(T), kRawVectorAlignment));
}

// Growth rule shared by both forms: at least n, and at least twice the elements in use.
inline size_t grownCapacity(size_t n, size_t size)
{
    return std::max(n, size > SIZE_MAX / 2 ? SIZE_MAX : size * 2);
}

// True when `p` lies inside the block [first, first + count], its end included (an empty range
// there still belongs to the block). Compared as integers: the pointers may belong to different
// objects.
template <class T>
bool pointsInto(const T* p, const T* first, size_t count)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(first);
    return first && a >= b && a <= b + count * sizeof(T);
}

} // namespace detail

// An always-owning aligned array. Copies are deep.
template <class T>
class PlainRawVector {
    static_assert(std::is_trivially_copyable_v<T>, "raw vectors hold plain data only");

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    PlainRawVector() noexcept = default;
    explicit PlainRawVector(size_t n) { resize(n); }
    PlainRawVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    PlainRawVector(const PlainRawVector& other) { assign(other.m_data, other.m_size); }
    PlainRawVector(PlainRawVector&& other) noexcept { swap(other); }
    ~PlainRawVector() { alignedFree(m_data); }

    PlainRawVector& operator=(const PlainRawVector& other)
    {
        if (this != &other)
            assign(other.m_data, other.m_size);
        return *this;
    }
    // Exchanges contents: the source releases what this vector held when it is destroyed.
    PlainRawVector& operator=(PlainRawVector&& other) noexcept
    {
        swap(other);
        return *this;
    }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    const T* cdata() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    const T* cbegin() const { return m_data; }
    const T* cend() const { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T& front() { return m_data[0]; }
    const T& front() const { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }

    // Grows the block by the growth rule when n > capacity(); size is unchanged.
    void reserve(size_t n)
    {
        if (n > m_capacity)
            reallocate(detail::grownCapacity(n, m_size));
    }
    // Keeps the first min(size, n) elements; new elements are uninitialised. Shrinking keeps
    // the block.
    void resize(size_t n)
    {
        reserve(n);
        m_size = n;
    }
    // Like resize, but the contents are undefined afterwards: a grown block is allocated after
    // the old one is freed, and nothing is copied.
    void resizeDiscard(size_t n)
    {
        if (n > m_capacity) {
            size_t capacity = detail::grownCapacity(n, m_size);
            alignedFree(m_data);
            m_data = nullptr;
            m_size = m_capacity = 0;
            m_data = detail::allocateElements<T>(capacity);
            m_capacity = capacity;
        }
        m_size = n;
    }
    // Frees the block: size and capacity become 0 and data() null.
    void clear()
    {
        alignedFree(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }
    void zeroclear()
    {
        if (m_size)
            std::memset(static_cast<void*>(m_data), 0, m_size * sizeof(T));
    }

    void push_back(const T& value)
    {
        T copy = value; // `value` may live in the block that grows
        resize(m_size + 1);
        m_data[m_size - 1] = copy;
    }
    void pop_back() { --m_size; }

    // Replaces the contents by n elements at `values` (which may lie inside this vector).
    void assign(const T* values, size_t n)
    {
        if (n && detail::pointsInto(values, m_data, m_capacity)) {
            std::memmove(static_cast<void*>(m_data), values, n * sizeof(T));
            m_size = n;
            return;
        }
        resizeDiscard(n);
        if (n)
            std::memcpy(static_cast<void*>(m_data), values, n * sizeof(T));
    }
    template <std::contiguous_iterator It>
    void assign(It first, It last)
    {
        assign(std::to_address(first), size_t(last - first));
    }
    void assign(std::initializer_list<T> values) { assign(values.begin(), values.size()); }

    // Inserts n elements at `values` (which may lie inside this vector) before `pos`.
    T* insert(const T* pos, const T* values, size_t n)
    {
        size_t at = size_t(pos - m_data);
        if (n == 0)
            return m_data + at;
        if (m_size + n > m_capacity || detail::pointsInto(values, m_data, m_capacity)) {
            // Build the result in a new block so that `values` stays readable throughout.
            size_t capacity =
                m_size + n > m_capacity ? detail::grownCapacity(m_size + n, m_size) : m_capacity;
            T* block = detail::allocateElements<T>(capacity);
            copyBytes(block, m_data, at);
            copyBytes(block + at, values, n);
            copyBytes(block + at + n, m_data + at, m_size - at);
            alignedFree(m_data);
            m_data = block;
            m_capacity = capacity;
        } else {
            std::memmove(static_cast<void*>(m_data + at + n), m_data + at, (m_size - at) * sizeof(T));
            copyBytes(m_data + at, values, n);
        }
        m_size += n;
        return m_data + at;
    }
    template <std::contiguous_iterator It>
    T* insert(const T* pos, It first, It last)
    {
        return insert(pos, std::to_address(first), size_t(last - first));
    }
    T* insert(const T* pos, const T& value) { return insert(pos, &value, 1); }

    T* erase(const T* first, const T* last)
    {
        size_t at = size_t(first - m_data);
        size_t n = size_t(last - first);
        std::memmove(static_cast<void*>(m_data + at), m_data + at + n, (m_size - at - n) * sizeof(T));
        m_size -= n;
        return m_data + at;
    }
    T* erase(const T* pos) { return erase(pos, pos + 1); }

    void swap(PlainRawVector& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    // Compares the elements as bytes.
    bool operator==(const PlainRawVector& other) const
    {
        return m_size == other.m_size &&
               (m_size == 0 || std::memcmp(m_data, other.m_data, m_size * sizeof(T)) == 0);
    }

private:
    static void copyBytes(T* to, const T* from, size_t n)
    {
        if (n)
            std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
    }
    void reallocate(size_t capacity)
    {
        T* block = detail::allocateElements<T>(capacity);
        copyBytes(block, m_data, m_size);
        alignedFree(m_data);
        m_data = block;
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The array of the scene model. Besides owning storage it can be a view of elements that
// somebody else owns (a memory stream's buffer, another vector): copying makes a view, and any
// mutable access first turns a view into an owned copy (detach). A view stays valid only while
// its owner keeps the elements in place and unchanged; whoever keeps a copy longer than its
// source detaches it.
template <class T>
class RawVector {
    static_assert(std::is_trivially_copyable_v<T>, "raw vectors hold plain data only");

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    RawVector() noexcept = default;
    // Exactly n uninitialised elements; n = 0 allocates nothing.
    explicit RawVector(size_t n)
    {
        if (n) {
            m_data = detail::allocateElements<T>(n);
            m_size = m_capacity = n;
        }
    }
    RawVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    // A view of the source's elements (or of what the source views).
    RawVector(const RawVector& other) noexcept { makeView(other.m_data, other.m_size); }
    RawVector(RawVector&& other) noexcept { swap(other); }
    ~RawVector() { release(); }

    // Becomes a view of the source's elements; owned storage is released first. When the
    // source's elements lie in this vector's own block, the vector keeps owning them instead.
    RawVector& operator=(const RawVector& other)
    {
        borrow(other.m_data, other.m_size);
        return *this;
    }
    // Exchanges contents: the source releases what this vector held when it is destroyed.
    RawVector& operator=(RawVector&& other) noexcept
    {
        swap(other);
        return *this;
    }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    bool isView() const { return m_view != nullptr; }

    // Read-only access never detaches.
    const T* data() const { return m_data; }
    const T* cdata() const { return m_data; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    const T* cbegin() const { return m_data; }
    const T* cend() const { return m_data + m_size; }
    const T& operator[](size_t i) const { return m_data[i]; }
    const T& front() const { return m_data[0]; }
    const T& back() const { return m_data[m_size - 1]; }

    // Mutable access detaches a view first.
    T* data()
    {
        detach();
        return m_data;
    }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    T& operator[](size_t i) { return data()[i]; }
    T& front() { return data()[0]; }
    T& back() { return data()[m_size - 1]; }

    // Makes the vector a view of n elements at `values`; owned storage is released first. When
    // `values` lies in the vector's own block, the vector keeps owning those elements (moved to
    // the block's start) rather than viewing memory it would free.
    void borrow(const T* values, size_t n)
    {
        if (!m_view && detail::pointsInto(values, m_data, m_capacity)) {
            if (n && values != m_data)
                std::memmove(static_cast<void*>(m_data), values, n * sizeof(T));
            m_size = n;
            return;
        }
        release();
        makeView(values, n);
    }

    // Turns a view into an owned copy of exactly size() elements; an owned vector is unchanged.
    void detach()
    {
        if (m_view)
            ownCopy(m_size);
    }

    // Grows the block by the growth rule when n > capacity(); size is unchanged. A view is
    // detached first.
    void reserve(size_t n)
    {
        if (m_view)
            ownCopy(n > m_size ? detail::grownCapacity(n, m_size) : m_size);
        else if (n > m_capacity)
            reallocate(detail::grownCapacity(n, m_size));
    }
    // Keeps the first min(size, n) elements; new elements are uninitialised. Shrinking keeps
    // the block. A view is detached first.
    void resize(size_t n)
    {
        reserve(n);
        m_size = n;
    }
    // For callers that overwrite every element: a view is dropped without copying, a grown
    // block is allocated after the old one is freed, and the contents are undefined afterwards.
    void resizeDiscard(size_t n)
    {
        if (m_view) {
            m_data = nullptr;
            m_size = m_capacity = 0;
            m_view = nullptr;
        }
        if (n > m_capacity) {
            size_t capacity = detail::grownCapacity(n, m_size);
            release();
            m_data = detail::allocateElements<T>(capacity);
            m_capacity = capacity;
        }
        m_size = n;
    }
    // Fits the block to size(); with size 0 the block is freed. A view is left untouched.
    void shrinkToFit()
    {
        if (m_view || m_size == m_capacity)
            return;
        if (m_size == 0)
            release();
        else
            reallocate(m_size);
    }
    // Empties for reuse: size becomes 0 and an owned block stays for the next use; a view keeps
    // pointing where it pointed. Follow with shrinkToFit() to free owned storage.
    void clear()
    {
        m_size = 0;
        if (m_view)
            m_capacity = 0;
    }
    // Sets every element to zero bytes (detaches a view).
    void zeroclear()
    {
        if (m_size)
            std::memset(static_cast<void*>(data()), 0, m_size * sizeof(T));
    }

    void push_back(const T& value)
    {
        T copy = value; // `value` may live in the block that grows
        resize(m_size + 1);
        m_data[m_size - 1] = copy;
    }
    void pop_back()
    {
        detach();
        --m_size;
    }

    // Replaces the contents by a copy of n elements at `values`, which may lie inside this
    // vector or inside the memory it views.
    void assign(const T* values, size_t n)
    {
        if (!m_view && n && detail::pointsInto(values, m_data, m_capacity)) {
            std::memmove(static_cast<void*>(m_data), values, n * sizeof(T));
            m_size = n;
            return;
        }
        resizeDiscard(n); // a view is only dropped, so viewed `values` stay readable
        if (n)
            std::memcpy(static_cast<void*>(m_data), values, n * sizeof(T));
    }
    template <std::contiguous_iterator It>
    void assign(It first, It last)
    {
        assign(std::to_address(first), size_t(last - first));
    }
    void assign(std::initializer_list<T> values) { assign(values.begin(), values.size()); }

    // Inserts a copy of n elements at `values` before `pos`. `pos` may come from the read-only
    // iterators of a view; the vector is detached and the returned pointer is into owned storage.
    T* insert(const T* pos, const T* values, size_t n)
    {
        size_t at = size_t(pos - m_data);
        if (n == 0)
            return data() + at;
        if (m_view || m_size + n > m_capacity || detail::pointsInto(values, m_data, m_capacity)) {
            // Build the result in a new block so that `values` stays readable throughout.
            size_t capacity =
                m_size + n > m_capacity || m_view ? detail::grownCapacity(m_size + n, m_size) : m_capacity;
            size_t size = m_size + n;
            T* block = detail::allocateElements<T>(capacity);
            copyBytes(block, m_data, at);
            copyBytes(block + at, values, n);
            copyBytes(block + at + n, m_data + at, m_size - at);
            release();
            m_data = block;
            m_size = size;
            m_capacity = capacity;
        } else {
            std::memmove(static_cast<void*>(m_data + at + n), m_data + at, (m_size - at) * sizeof(T));
            copyBytes(m_data + at, values, n);
            m_size += n;
        }
        return m_data + at;
    }
    template <std::contiguous_iterator It>
    T* insert(const T* pos, It first, It last)
    {
        return insert(pos, std::to_address(first), size_t(last - first));
    }
    T* insert(const T* pos, const T& value) { return insert(pos, &value, 1); }

    // Removes [first, last); the iterators may come from a view's read-only iterators.
    T* erase(const T* first, const T* last)
    {
        size_t at = size_t(first - m_data);
        size_t n = size_t(last - first);
        detach();
        std::memmove(static_cast<void*>(m_data + at), m_data + at + n, (m_size - at - n) * sizeof(T));
        m_size -= n;
        return m_data + at;
    }
    T* erase(const T* pos) { return erase(pos, pos + 1); }

    void swap(RawVector& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_view, other.m_view);
    }

    // Compares the elements as bytes, whether owned or viewed.
    bool operator==(const RawVector& other) const
    {
        return m_size == other.m_size && (m_size == 0 || m_data == other.m_data ||
                                          std::memcmp(m_data, other.m_data, m_size * sizeof(T)) == 0);
    }

private:
    static void copyBytes(T* to, const T* from, size_t n)
    {
        if (n)
            std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
    }
    void makeView(const T* values, size_t n)
    {
        m_data = const_cast<T*>(values);
        m_size = m_capacity = n;
        m_view = values;
    }
    // Frees owned storage (a view frees nothing) and empties the vector.
    void release()
    {
        if (!m_view)
            alignedFree(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
        m_view = nullptr;
    }
    // Replaces a view by an owned block of `capacity` elements holding the viewed ones.
    void ownCopy(size_t capacity)
    {
        T* block = capacity ? detail::allocateElements<T>(capacity) : nullptr;
        copyBytes(block, m_data, m_size);
        m_data = block;
        m_capacity = capacity;
        m_view = nullptr;
    }
    void reallocate(size_t capacity)
    {
        T* block = detail::allocateElements<T>(capacity);
        copyBytes(block, m_data, m_size);
        alignedFree(m_data);
        m_data = block;
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    const T* m_view = nullptr;
};

template <class T>
void swap(PlainRawVector<T>& a, PlainRawVector<T>& b) noexcept
{
    a.swap(b);
}
template <class T>
void swap(RawVector<T>& a, RawVector<T>& b) noexcept
{
    a.swap(b);
}

} // namespace mu
