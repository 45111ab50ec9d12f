#pragma once
// Readers of the scene protocol's request bodies, written apart from the client's message classes
// so that a mistake made the same way on both sides of the wire cannot hide. Every read is bounded
// by the bytes of the body and every padding byte is checked to be zero.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Thrown for a body that does not have the expected form; the text names the offset and the fault.
class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WireReader {
public:
    explicit WireReader(std::string_view bytes) : m_bytes(bytes) {}

    int32_t readInt32();
    uint32_t readUInt32();
    uint64_t readUInt64();
    uint8_t readByte();
    // u32 length, the bytes, zero padding to a multiple of 4.
    std::string readString();
    // A u32 count of records that are each at least `min_record_size` bytes; refuses a count the
    // remaining bytes cannot hold.
    uint32_t readCount(size_t min_record_size);
    // Refuses `n` non-zero bytes.
    void expectZeros(size_t n);

    size_t position() const { return m_position; }
    size_t left() const { return m_bytes.size() - m_position; }

private:
    void need(size_t n, const char* what) const;

    std::string_view m_bytes;
    size_t m_position = 0;
};

struct WireHeader {
    int32_t protocol_version = 0;
    int32_t session_id = 0;
    int32_t message_id = 0;
    uint64_t timestamp = 0;
};

struct WireIdentifier {
    std::string path;
    int32_t id = 0;
    bool operator==(const WireIdentifier&) const = default;
};

struct WireFence {
    int32_t fence_type = 0;
    std::string client_name;
    std::string model_identifier;
    bool fence_flag = false;
};

struct WireDelete {
    std::vector<WireIdentifier> entities;
    std::vector<WireIdentifier> materials;
    std::vector<WireIdentifier> others;
};

// Each reader takes the whole body, reads the 20-byte header and its own part, and refuses a
// version other than 126 and bytes left over after the last field.
WireHeader readHeader(WireReader& reader);
WireFence readFenceBody(std::string_view body, WireHeader& header);
int32_t readQueryBody(std::string_view body, WireHeader& header);
WireDelete readDeleteBody(std::string_view body, WireHeader& header);
// Reads only the header of a set body; the returned offset is where the scene begins.
size_t readSetHeader(std::string_view body, WireHeader& header);

// Builds a query reply: the header and a string list.
std::string writeResponseBody(const WireHeader& header, const std::vector<std::string>& texts);

} // namespace orva
