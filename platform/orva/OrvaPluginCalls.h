#pragma once
// The plug-in stand-in's record of its session calls, for tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orva::plugin {

// One call into a session function, with its arguments by kind in the order of the signature.
struct Call {
    Call(std::string function_name, uint64_t session_number = 0,
         std::vector<std::u16string> text_arguments = {}, std::vector<int64_t> integer_arguments = {},
         std::vector<float> float_arguments = {})
        : function(std::move(function_name)), session(session_number), texts(std::move(text_arguments)),
          numbers(std::move(integer_arguments)), floats(std::move(float_arguments))
    {}

    std::string function; // the function's name, e.g. "MaxAddTriangles"
    // The number that CreateSession gave the session (1, 2, ... in order of creation); 0 for a
    // handle that named no live session, and for a CreateSession that made none.
    uint64_t session = 0;
    std::vector<std::u16string> texts; // text arguments
    std::vector<int64_t> numbers;      // integer arguments; OrvaSaveRawToVxa: its result (0 or 1)
    std::vector<float> floats;         // a float property's value, or the 16 floats of the matrix
    // MaxAddTriangles: the arrays as read, 9, 9 and 6 floats per triangle.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;

    bool operator==(const Call&) const = default;
};

// Every call since the last clearCalls, in the order in which the calls were made.
std::vector<Call> calls();
// The calls on the session with that number.
std::vector<Call> callsOf(uint64_t session);
// Forgets the recorded calls and the count of concurrent saves.
void clearCalls();
// The number of a live session's handle; 0 for any other value.
uint64_t sessionNumber(void* session);
// Sessions created and not yet destroyed.
size_t liveSessions();
// The most OrvaSaveRawToVxa calls seen running at the same time since clearCalls.
int maxConcurrentSaves();

// While set, CreateSession returns null.
void failCreateSession(bool fail);
// While set, OrvaSaveRawToVxa writes nothing and returns false.
void failSaves(bool fail);
// clearCalls, and no call fails any more.
void reset();

} // namespace orva::plugin
