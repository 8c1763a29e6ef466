#pragma once
// Storage of a test's own for one object, so that what the object's
// destructor left behind can be read back (wiped secrets).
#include <algorithm>
#include <new>
#include <string>
#include <utility>

namespace veltaris_test {

template <typename T>
class ObjectStorage {
public:
    template <typename... Args>
    T& Make(Args&&... args)
    {
        return *new (m_bytes) T(std::forward<Args>(args)...);
    }
    void Destroy(T& object) { object.~T(); }
    // Whether the bytes of the storage contain `text`.
    bool Holds(const std::string& text) const
    {
        const unsigned char* end = m_bytes + sizeof m_bytes;
        return std::search(m_bytes, end, text.begin(), text.end()) != end;
    }

private:
    alignas(T) unsigned char m_bytes[sizeof(T)] = {};
};

} // namespace veltaris_test
