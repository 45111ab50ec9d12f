#pragma once
// Messages of the scene protocol. Every request and reply body is one message: a 20-byte header
// (protocol version, session id, message id, timestamp) and the body of its class. There is no type
// tag on the wire: the HTTP target tells what a request body is, and only a "query" reply is a
// ResponseMessage. All numbers are little-endian; strings follow the scene serialization's rules.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "scene/Identifier.h"

namespace ms {

constexpr int32_t ProtocolVersion = 126;

enum FenceType : int32_t {
    FenceBegin = 1, // opens one send
    FenceEnd = 2,   // closes one send
};

enum QueryType : int32_t {
    QueryRenderState = 6, // the server's render state
};

class Message {
public:
    virtual ~Message() = default;
    // Writes the header and the body; stream errors stay in the stream's state.
    virtual void serialize(std::ostream& os) const;
    // Reads the header and the body, replacing the fields. Throws std::runtime_error:
    // "Protocol version doesn't match" when the first field is not 126 (nothing after it is read),
    // "Message is truncated" when the stream ends before the message does.
    virtual void deserialize(std::istream& is);

    int32_t protocol_version = ProtocolVersion;
    int32_t session_id = -1;
    int32_t message_id = 0;
    uint64_t timestamp = 0; // mu::now at creation
};

class DeleteMessage : public Message {
public:
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    std::vector<Identifier> entities;
    std::vector<Identifier> materials;
    std::vector<Identifier> others;
};

class FenceMessage : public Message {
public:
    // Body: int32 type, two strings, the flag as one byte and three zero bytes.
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    FenceType fence_type = FenceType(0);
    std::string client_name;
    std::string model_identifier;
    bool fence_flag = false;
};

class QueryMessage : public Message {
public:
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    QueryType query_type = QueryType(0);
};

class ResponseMessage : public Message {
public:
    void serialize(std::ostream& os) const override;
    // Also throws "Message count exceeds the data" for a count that the rest of a seekable stream
    // cannot hold, so a damaged reply never makes the reader allocate what it asks for.
    void deserialize(std::istream& is) override;

    std::vector<std::string> text;
};

// A u32 count, then each identifier as Identifier::serialize writes it.
void writeIdentifiers(std::ostream& os, const std::vector<Identifier>& list);
void readIdentifiers(std::istream& is, std::vector<Identifier>& list);

} // namespace ms
