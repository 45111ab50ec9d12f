/*
 * Walks a message body front to back with one cursor and throws WireError at the first thing that
 * does not fit. The fence, query and delete readers take the header, then their fields in wire
 * order, and finish with expectEnd; readSetHeader stops after the header and leaves the rest to
 * the scene decoder. Integers are copied in the host's byte order, in reading and in
 * writeResponseBody alike.
 */
#include "tools/orva-scene-server/WireReader.h"

#include <cstring>

namespace orva {
namespace {

constexpr int32_t kProtocolVersion = 126;

// The outer % 4 turns a full 4 into 0: length 5 needs 3 bytes, length 8 none.
size_t padOf(size_t length) { return (4 - length % 4) % 4; }

void expectEnd(const WireReader& reader)
{
    if (reader.left() != 0)
        throw WireError(std::to_string(reader.left()) + " bytes left after the message at offset " +
                        std::to_string(reader.position()));
}

void appendInt32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

} // namespace

// Runs before each access and leaves the cursor alone when it throws. Comparing with left() avoids
// the overflow that m_position + n could have.
void WireReader::need(size_t n, const char* what) const
{
    if (left() < n)
        throw WireError(std::string("body ends inside ") + what + " at offset " + std::to_string(m_position));
}

int32_t WireReader::readInt32()
{
    need(4, "a 32-bit value");
    int32_t value;
    std::memcpy(&value, m_bytes.data() + m_position, 4);
    m_position += 4;
    return value;
}

uint32_t WireReader::readUInt32() { return static_cast<uint32_t>(readInt32()); }

uint64_t WireReader::readUInt64()
{
    need(8, "a 64-bit value");
    uint64_t value;
    std::memcpy(&value, m_bytes.data() + m_position, 8);
    m_position += 8;
    return value;
}

uint8_t WireReader::readByte()
{
    need(1, "a byte");
    return static_cast<uint8_t>(m_bytes[m_position++]);
}

void WireReader::expectZeros(size_t n)
{
    need(n, "padding");
    for (size_t i = 0; i < n; ++i)
        if (m_bytes[m_position + i] != 0)
            throw WireError("non-zero padding at offset " + std::to_string(m_position + i));
    m_position += n;
}

// The length is checked before the copy, so a huge value throws instead of allocating. A 5-byte
// text takes 4 + 5 + 3 = 12 bytes.
std::string WireReader::readString()
{
    uint32_t length = readUInt32();
    need(length, "a string");
    std::string text(m_bytes.substr(m_position, length));
    m_position += length;
    expectZeros(padOf(length));
    return text;
}

uint32_t WireReader::readCount(size_t min_record_size)
{
    size_t at = m_position;
    uint32_t count = readUInt32();
    // Dividing avoids an overflowing product. With 20 bytes left and 8-byte records, 20 / 8 = 2,
    // so a count of 3 is refused.
    if (min_record_size != 0 && count > left() / min_record_size)
        throw WireError("count " + std::to_string(count) + " at offset " + std::to_string(at) +
                        " exceeds the body");
    return count;
}

WireHeader readHeader(WireReader& reader)
{
    WireHeader header;
    header.protocol_version = reader.readInt32();
    if (header.protocol_version != kProtocolVersion)
        throw WireError("protocol version " + std::to_string(header.protocol_version));
    header.session_id = reader.readInt32();
    header.message_id = reader.readInt32();
    header.timestamp = reader.readUInt64();
    return header;
}

WireFence readFenceBody(std::string_view body, WireHeader& header)
{
    WireReader reader(body);
    // Filled before the other fields are read, so the caller keeps the header even if a later
    // field throws.
    header = readHeader(reader);
    WireFence fence;
    fence.fence_type = reader.readInt32();
    fence.client_name = reader.readString();
    fence.model_identifier = reader.readString();
    uint8_t flag = reader.readByte();
    if (flag > 1)
        throw WireError("fence flag byte " + std::to_string(flag));
    fence.fence_flag = flag == 1;
    reader.expectZeros(3);
    expectEnd(reader);
    return fence;
}

int32_t readQueryBody(std::string_view body, WireHeader& header)
{
    WireReader reader(body);
    header = readHeader(reader);
    int32_t type = reader.readInt32();
    expectEnd(reader);
    return type;
}

WireDelete readDeleteBody(std::string_view body, WireHeader& header)
{
    WireReader reader(body);
    header = readHeader(reader);
    auto read_list = [&reader] {
        // The smallest record is 8 bytes: a 4-byte length of an empty path and a 4-byte id. This
        // bounds the vector before it is allocated.
        std::vector<WireIdentifier> list(reader.readCount(8));
        for (auto& identifier : list) {
            identifier.path = reader.readString();
            identifier.id = reader.readInt32();
        }
        return list;
    };
    WireDelete result;
    // The lambda shares one reader, so these calls must stay in wire order.
    result.entities = read_list();
    result.materials = read_list();
    result.others = read_list();
    expectEnd(reader);
    return result;
}

size_t readSetHeader(std::string_view body, WireHeader& header)
{
    WireReader reader(body);
    header = readHeader(reader);
    return reader.position();
}

// Mirrors readString's layout: the unpadded length goes first. The single text "OK" gives 20 + 4 +
// 4 + 2 + 2 = 32 bytes, an empty list 24.
std::string writeResponseBody(const WireHeader& header, const std::vector<std::string>& texts)
{
    std::string out;
    appendInt32(out, header.protocol_version);
    appendInt32(out, header.session_id);
    appendInt32(out, header.message_id);
    char stamp[8];
    std::memcpy(stamp, &header.timestamp, 8);
    out.append(stamp, 8);
    appendInt32(out, static_cast<int32_t>(texts.size()));
    for (const auto& text : texts) {
        appendInt32(out, static_cast<int32_t>(text.size()));
        out += text;
        out.append(padOf(text.size()), '\0');
    }
    return out;
}

} // namespace orva
