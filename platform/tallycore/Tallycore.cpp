#include "platform/tallycore/Tallycore.h"

#include "platform/os/DebugOutput.h"
#include "platform/tallycore/TallycoreRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex record_lock;
std::vector<tallycore::RecordedCall> calls;

void appendText(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendFloat(std::string& out, float value)
{
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
    } else {
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, double(value));
        out.append(buffer, end);
    }
}

void appendValue(std::string& out, const TrackingValue& value)
{
    static constexpr const char* alternatives[] = {"text", "int32", "float", "bool", "list"};
    out += "[\"";
    out += alternatives[value.index()];
    out += "\",";
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendText(out, *text);
    } else if (const auto* integer = std::get_if<int32_t>(&value)) {
        out += std::to_string(*integer);
    } else if (const auto* real = std::get_if<float>(&value)) {
        appendFloat(out, *real);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else {
        out += '[';
        const auto& list = std::get<std::vector<std::string>>(value);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ',';
            appendText(out, list[i]);
        }
        out += ']';
    }
    out += ']';
}

// Keys in byte order, so that a call always gives the same line.
void appendProperties(std::string& out, const TrackingMap& properties)
{
    std::vector<const TrackingMap::value_type*> entries;
    for (const auto& entry : properties)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    out += '{';
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += ',';
        appendText(out, entries[i]->first);
        out += ':';
        appendValue(out, entries[i]->second);
    }
    out += '}';
}

void writeRecordLine(const tallycore::RecordedCall& call)
{
    const char* path = std::getenv(tallycore::record_variable);
    if (path == nullptr || *path == '\0')
        return;
    const std::string line = tallycore::recordLine(call) + "\n";
    std::FILE* file = std::fopen(path, "ab");
    bool written = file != nullptr && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    if (file != nullptr && std::fclose(file) != 0)
        written = false;
    if (!written)
        os::debugOutput(std::string("Tallycore: can't append the call to ") + path + "\n");
}

int32_t result()
{
    const char* text = std::getenv(tallycore::result_variable);
    if (text == nullptr || *text == '\0')
        return 0;
    const char* end = text + std::strlen(text);
    int32_t value = 0;
    auto [stop, error] = std::from_chars(text, end, value);
    if (error == std::errc() && stop == end)
        return value;
    os::debugOutput(std::string("Tallycore: ") + tallycore::result_variable + "=\"" + text +
                    "\" is not a 32-bit decimal number; returning 0\n");
    return 0;
}

int32_t record(tallycore::RecordedCall call)
{
    std::lock_guard lock(record_lock);
    writeRecordLine(call);
    calls.push_back(std::move(call));
    return result();
}

} // namespace

int32_t InitDataTracking(int32_t id, std::string name, TrackingMap properties)
{
    return record({.function = "InitDataTracking",
                   .id = id,
                   .text = std::move(name),
                   .properties = std::move(properties)});
}

int32_t ReportDataTracking(std::string event, TrackingMap properties, bool flag)
{
    return record({.function = "ReportDataTracking",
                   .text = std::move(event),
                   .properties = std::move(properties),
                   .flag = flag});
}

int32_t FlushDataTracking() { return record({.function = "FlushDataTracking"}); }

int32_t DestroyDataTracking() { return record({.function = "DestroyDataTracking"}); }

namespace tallycore {

std::vector<RecordedCall> recordedCalls()
{
    std::lock_guard lock(record_lock);
    return calls;
}

void clearRecordedCalls()
{
    std::lock_guard lock(record_lock);
    calls.clear();
}

std::string recordLine(const RecordedCall& call)
{
    std::string out = "{\"function\":";
    appendText(out, call.function);
    if (call.function == "InitDataTracking") {
        out += ",\"id\":" + std::to_string(call.id) + ",\"name\":";
        appendText(out, call.text);
    } else if (call.function == "ReportDataTracking") {
        out += ",\"event\":";
        appendText(out, call.text);
        out += ",\"flag\":";
        out += call.flag ? "true" : "false";
    }
    if (call.function == "InitDataTracking" || call.function == "ReportDataTracking") {
        out += ",\"properties\":";
        appendProperties(out, call.properties);
    }
    out += '}';
    return out;
}

} // namespace tallycore
