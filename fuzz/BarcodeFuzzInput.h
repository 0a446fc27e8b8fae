#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Reads the fixed header of a barcode fuzz input; missing bytes read as 0, so
// every input, however short, is a request.
class BarcodeFuzzInput
{
public:
    BarcodeFuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    unsigned byte() { return m_at < m_size ? m_data[m_at++] : (m_at++, 0u); }
    unsigned u16()
    {
        const unsigned high = byte();
        return high << 8 | byte();
    }
    unsigned u32()
    {
        const unsigned high = u16();
        return high << 16 | u16();
    }

    // A value in [low, low + span).
    int inRange(int low, unsigned span, unsigned raw) const { return low + int(raw % span); }

    const uint8_t *rest() const { return m_at < m_size ? m_data + m_at : m_data + m_size; }
    size_t restSize() const { return m_at < m_size ? m_size - m_at : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A fuzz assertion: stops the run where the sanitizers and libFuzzer see it.
#define BARCODE_FUZZ_CHECK(condition)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            std::abort();                                                                                              \
    } while (0)
