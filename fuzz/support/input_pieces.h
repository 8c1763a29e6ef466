// Splits a fuzz input into fields: each piece is one length byte followed by
// that many bytes (fewer at the end of the input); past the end every piece
// is empty. Seed files are written as such pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace veltaris_fuzz {

class InputPieces
{
public:
    InputPieces(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool AtEnd() const { return m_At >= m_Size; }

    uint8_t Byte() { return AtEnd() ? 0 : m_Data[m_At++]; }

    std::string Piece()
    {
        const size_t length = std::min<size_t>(Byte(), m_Size - m_At);
        std::string piece(reinterpret_cast<const char*>(m_Data) + m_At, length);
        m_At += length;
        return piece;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

} // namespace veltaris_fuzz
