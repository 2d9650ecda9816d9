#include "text/text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

Text text_join(std::string_view a, std::string_view b) {
    if (a.size() + b.size() > text_max) raise_error(5);
    Text joined;
    joined.reserve(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return joined;
}

void text_append(Text& a, std::string_view b) {
    if (a.size() + b.size() > text_max) raise_error(5);
    a.append(b);
}

int text_length(std::string_view t) {
    return static_cast<int>(t.size());
}

int text_find(std::string_view t, std::string_view pattern) {
    if (t.empty()) return 0;
    if (pattern.empty()) return 1;
    const void* hit = memmem(t.data(), t.size(), pattern.data(), pattern.size());
    return hit ? static_cast<int>(static_cast<const char*>(hit) - t.data()) + 1 : 0;
}

std::string_view view_left(std::string_view t, int count) {
    if (count < 0) raise_error(5);
    return t.substr(0, static_cast<size_t>(count));
}

std::string_view view_mid(std::string_view t, int start, int count) {
    if (start < 1 || count < 0) raise_error(5);
    if (static_cast<size_t>(start) > t.size()) return {};
    return t.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

Text text_left(std::string_view t, int count) {
    return Text(view_left(t, count));
}

Text text_mid(std::string_view t, int start, int count) {
    return Text(view_mid(t, start, count));
}

int text_code(std::string_view t) {
    if (t.empty()) raise_error(5);
    return static_cast<unsigned char>(t[0]);
}

Text text_char(int code) {
    if (code < 0 || code > 255) raise_error(5);
    return Text(1, static_cast<char>(code));
}

Text text_spaces(int count) {
    return text_repeat(count, ' ');
}

Text text_repeat(int count, int code) {
    if (count < 0) raise_error(5);
    if (count > text_max) raise_error(5);
    return Text(static_cast<size_t>(count), static_cast<char>(code & 0xFF));
}

Text trim_left(std::string_view t) {
    size_t start = 0;
    while (start < t.size() && t[start] == ' ')
        ++start;
    return Text(t.substr(start));
}

Text trim_right(std::string_view t) {
    return Text(view_trim_right(t));
}

Text int_to_text(long value) {
    char digits[24];
    // The magnitude in unsigned arithmetic: -value overflows for the most
    // negative value.
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    (void)ec;
    Text result(1, value < 0 ? '-' : ' ');
    result.append(digits, end);
    return result;
}

namespace {

bool is_decimal_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The type mark after a number: "#" and "!" change nothing, "%" and "&"
// demand a whole number in the 16-bit and 32-bit range.
void check_type_mark(std::string_view t, size_t pos, double value, bool whole) {
    while (pos < t.size() && is_decimal_blank(t[pos]))
        ++pos;
    if (pos >= t.size()) return;
    if (t[pos] == '%' && !(whole && value >= -32768 && value <= 32767)) raise_error(13);
    if (t[pos] == '&' && !(whole && value >= -2147483648.0 && value <= 2147483647.0))
        raise_error(13);
}

double based_number(std::string_view t, size_t pos) {
    // t[pos] is the "&".
    int base = 8;
    ++pos;
    if (pos < t.size() && (t[pos] == 'H' || t[pos] == 'h')) {
        base = 16;
        ++pos;
    } else if (pos < t.size() && (t[pos] == 'O' || t[pos] == 'o')) {
        ++pos;
    }
    uint64_t value = 0;
    while (pos < t.size() && digit_value(t[pos]) < base) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(t[pos]));
        if (value > 0xFFFFFFFFull) raise_error(6);
        ++pos;
    }
    bool ampersand_follows = pos < t.size() && t[pos] == '&';
    double result;
    if (value <= 0xFFFF && !ampersand_follows)
        result = static_cast<int16_t>(static_cast<uint16_t>(value));
    else
        result = static_cast<int32_t>(static_cast<uint32_t>(value));
    check_type_mark(t, pos, result, true);
    return result;
}

} // namespace

double text_to_number(std::string_view t) {
    t = t.substr(0, 255);
    size_t pos = 0;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t' || t[pos] == '\n'))
        ++pos;
    if (pos < t.size() && t[pos] == '&') return based_number(t, pos);

    // Gather the decimal form without its blanks: [sign] digits [. digits] [E [sign] digits].
    char form[300];
    size_t len = 0;
    auto skip_blanks = [&] {
        while (pos < t.size() && is_decimal_blank(t[pos]))
            ++pos;
    };
    auto peek = [&]() -> char {
        skip_blanks();
        return pos < t.size() ? t[pos] : '\0';
    };
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = t[pos++] == '-';
    bool any_digit = false, dot = false, exponent = false;
    for (;;) {
        char c = peek();
        if (c >= '0' && c <= '9') {
            any_digit = true;
            form[len++] = c;
            ++pos;
        } else if (c == '.' && !dot) {
            dot = true;
            form[len++] = c;
            ++pos;
        } else {
            break;
        }
    }
    if (any_digit) {
        char c = peek();
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            ++pos;
            exponent = true;
            form[len++] = 'e';
            if (peek() == '+' || peek() == '-') form[len++] = t[pos++];
            while (peek() >= '0' && peek() <= '9')
                form[len++] = t[pos++];
            if (form[len - 1] == 'e' || form[len - 1] == '+' || form[len - 1] == '-') {
                // An exponent mark without digits adds nothing.
                while (form[len - 1] != 'e')
                    --len;
                --len;
            }
        }
    }
    double value = 0;
    if (any_digit) {
        if (len == 1 && form[0] == '.') len = 0;
        // Read in the C locale, which this program never changes: the point
        // is "." whatever the user's.
        form[len] = '\0';
        value = len == 0 ? 0 : std::strtod(form, nullptr);
        // Too large a number comes back infinite: an overflow. Too small a one
        // comes back as what it rounds to, zero or a denormal.
        if (!std::isfinite(value)) raise_error(6);
        if (negative) value = -value;
    }
    bool whole = any_digit && !dot && !exponent;
    check_type_mark(t, pos, value, whole);
    return value;
}

double nearest_whole(double value) {
#if FLT_EVAL_METHOD == 0
    // Adding and taking away 2^52 leaves no fraction bits, so the sum is
    // rounded as the processor rounds, to nearest with halves to even. A
    // number that large is whole already (as are infinities); NaN stays NaN.
    if (!(std::fabs(value) < 0x1p52)) return value;
    const double shift = std::copysign(0x1p52, value);
    return (value + shift) - shift;
#else
    // Sums kept wider than a double would not be rounded at 2^52.
    return std::nearbyint(value);
#endif
}

Integer round_to_int(double value) {
    if (std::isnan(value)) raise_error(6);
    double rounded = nearest_whole(value);
    if (rounded < -32768 || rounded > 32767) raise_error(6);
    return static_cast<Integer>(rounded);
}
