/*
 * Reads and writes the protocol's messages as a common header followed by the fields of each class
 * in a fixed order. Each override calls the base version first, so the header leads and a version
 * mismatch stops the read before any body field. Readers check the stream after reading and test
 * counts against the remaining bytes before they fill a list.
 */
#include "exchange/Message.h"

#include <algorithm>
#include <stdexcept>

#include "scene/Serialization.h"

namespace ms {
namespace {

// Tests the fail and bad bits only, so a message that ends exactly at the last byte of the stream
// passes.
void checkStream(const std::istream& is)
{
    if (!is)
        throw std::runtime_error("Message is truncated");
}

// Bytes left in a seekable stream, or -1 when the stream cannot tell.
std::streamoff bytesLeft(std::istream& is)
{
    std::streampos here = is.tellg();
    if (here == std::streampos(-1))
        return -1;
    is.seekg(0, std::ios::end);
    std::streampos end = is.tellg();
    is.seekg(here);
    // A failed seek leaves error bits that the next checkStream would report as truncation. They
    // are cleared and the position is restored, so parsing can go on without a known size.
    if (end == std::streampos(-1) || !is) {
        is.clear();
        is.seekg(here);
        return -1;
    }
    return end - here;
}

// Refuses `count` records of at least `min_bytes` each when the stream cannot hold them.
void checkCount(std::istream& is, uint32_t count, std::streamoff min_bytes)
{
    std::streamoff left = bytesLeft(is);
    // Example: a count of 1000 with 4-byte records needs 4000 bytes; with 100 left it is refused
    // before anything is allocated. An unknown size skips the test.
    if (left >= 0 && std::streamoff(count) * min_bytes > left)
        throw std::runtime_error("Message count exceeds the data");
}

} // namespace

// The HTTP client runs this twice for a request, first to count the bytes and then to send them.
// Overrides must therefore write identical bytes on both passes and change no state.
void Message::serialize(std::ostream& os) const
{
    writeValue(os, protocol_version);
    writeValue(os, session_id);
    writeValue(os, message_id);
    writeValue(os, timestamp);
}

void Message::deserialize(std::istream& is)
{
    readValue(is, protocol_version);
    // Checked before the comparison, so an empty or cut stream is reported as truncated and not as
    // a version mismatch.
    checkStream(is);
    if (protocol_version != ProtocolVersion)
        throw std::runtime_error("Protocol version doesn't match");
    readValue(is, session_id);
    readValue(is, message_id);
    readValue(is, timestamp);
    checkStream(is);
}

void writeIdentifiers(std::ostream& os, const std::vector<Identifier>& list)
{
    writeValue(os, uint32_t(list.size()));
    for (const auto& identifier : list)
        identifier.serialize(os);
}

void readIdentifiers(std::istream& is, std::vector<Identifier>& list)
{
    uint32_t count = 0;
    readValue(is, count);
    checkStream(is);
    // An identifier takes at least 8 bytes: an empty name and the id.
    checkCount(is, count, 8);
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Identifier identifier;
        identifier.deserialize(is);
        // Checked before the push, so an identifier that was cut short never enters the list.
        // Those read before it remain when this throws.
        checkStream(is);
        list.push_back(std::move(identifier));
    }
}

// The lists carry no tags, so their order alone tells the reader which is which. deserialize must
// keep the same order.
void DeleteMessage::serialize(std::ostream& os) const
{
    Message::serialize(os);
    writeIdentifiers(os, entities);
    writeIdentifiers(os, materials);
    writeIdentifiers(os, others);
}

void DeleteMessage::deserialize(std::istream& is)
{
    Message::deserialize(is);
    readIdentifiers(is, entities);
    readIdentifiers(is, materials);
    readIdentifiers(is, others);
}

void FenceMessage::serialize(std::ostream& os) const
{
    Message::serialize(os);
    writeValue(os, int32_t(fence_type));
    writeString(os, client_name);
    writeString(os, model_identifier);
    writeBool(os, fence_flag);
}

void FenceMessage::deserialize(std::istream& is)
{
    Message::deserialize(is);
    int32_t type = fence_type;
    readValue(is, type);
    // The enum has int32_t as its underlying type, so a value without an enumerator survives the
    // cast unchanged; nothing here rejects it.
    fence_type = FenceType(type);
    readString(is, client_name);
    readString(is, model_identifier);
    readBool(is, fence_flag);
    checkStream(is);
}

void QueryMessage::serialize(std::ostream& os) const
{
    Message::serialize(os);
    writeValue(os, int32_t(query_type));
}

void QueryMessage::deserialize(std::istream& is)
{
    Message::deserialize(is);
    int32_t type = query_type;
    readValue(is, type);
    query_type = QueryType(type);
    checkStream(is);
}

void ResponseMessage::serialize(std::ostream& os) const
{
    Message::serialize(os);
    writeStringArray(os, text);
}

void ResponseMessage::deserialize(std::istream& is)
{
    Message::deserialize(is);
    uint32_t count = 0;
    readValue(is, count);
    checkStream(is);
    // A string takes at least its 4-byte length. Where the stream cannot tell what is left, the
    // list grows as strings arrive instead of trusting the count.
    checkCount(is, count, 4);
    // Existing strings are reused and surplus ones dropped. With two strings held, a count of 5
    // keeps both and appends three as they arrive; a count of 1 shrinks the list to one.
    text.resize(std::min<size_t>(count, text.size()));
    for (uint32_t i = 0; i < count; ++i) {
        if (i == text.size())
            text.emplace_back();
        readString(is, text[i]);
        checkStream(is);
    }
}

} // namespace ms
