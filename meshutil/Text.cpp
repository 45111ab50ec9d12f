#include "meshutil/Text.h"

#include <cstdint>
#include <stdexcept>

namespace mu {

namespace {

[[noreturn]] void badConversion() { throw std::range_error("bad conversion"); }

} // namespace

std::u16string toWCS(const char* text)
{
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned lead = *p++;
        // Lead bytes follow the original multi-byte scheme (up to six bytes); overlong forms are
        // not rejected, so only the value limit below bounds the longer forms.
        uint32_t value;
        int extra;
        if (lead < 0x80) {
            value = lead;
            extra = 0;
        } else if (lead < 0xC0) {
            badConversion();
        } else if (lead < 0xE0) {
            value = lead & 0x1F;
            extra = 1;
        } else if (lead < 0xF0) {
            value = lead & 0x0F;
            extra = 2;
        } else if (lead < 0xF8) {
            value = lead & 0x07;
            extra = 3;
        } else if (lead < 0xFC) {
            value = lead & 0x03;
            extra = 4;
        } else if (lead < 0xFE) {
            value = lead & 0x01;
            extra = 5;
        } else {
            // 0xFE and 0xFF announce no sequence length at all.
            badConversion();
        }
        for (int i = 0; i < extra; ++i) {
            // The terminating zero is not a continuation byte, so a cut-off sequence stops here.
            const unsigned next = *p;
            if ((next & 0xC0) != 0x80)
                badConversion();
            value = (value << 6) | (next & 0x3F);
            ++p;
        }
        if (value > 0x10FFFF)
            badConversion();
        if (value < 0x10000) {
            out.push_back(static_cast<char16_t>(value));
        } else {
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        }
    }
    return out;
}

std::u16string toWCS(const std::string& text) { return toWCS(text.c_str()); }

} // namespace mu
