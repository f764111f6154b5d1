// The user defaults' readings of a value as a boolean, a number or text, as the platform reads them.

#include "macos/Foundation/UserDefaults.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ns {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

bool textAsBool(std::string_view s) {
    std::size_t i = skipSpace(s);
    if (i == s.size()) return false;
    char c = s[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    if (c == '+' || c == '-') ++i;
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

// The leading decimal number of the text: [sign] digits [. digits] [e [sign] digits]. Out of range
// reads as an infinity or 0, as the platform's reading does.
double textAsDouble(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    const std::size_t integerEnd = i;
    std::size_t fractionDigits = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        while (j < s.size() && isDigit(s[j])) ++j;
        fractionDigits = j - i - 1;
        if (integerEnd > digitsStart || fractionDigits > 0) i = j;
    }
    if (integerEnd == digitsStart && fractionDigits == 0) return 0.0;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
        std::size_t k = j;
        while (k < s.size() && isDigit(s[k])) {
            exponent = std::min(exponent * 10 + (s[k] - '0'), 1'000'000'000L);
            ++k;
        }
        if (k > j) {
            i = k;
            if (negativeExponent) exponent = -exponent;
        } else {
            exponent = 0;
        }
    }
    double value = 0.0;
    auto number = s.substr(digitsStart, i - digitsStart);
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Overflow when the first significant digit stands left of the decimal point.
        auto firstNonZero = std::find_if(number.begin(), number.end(), [](char c) { return c >= '1' && c <= '9'; });
        auto position = static_cast<long>(firstNonZero - number.begin());
        auto integerDigits = static_cast<long>(integerEnd - digitsStart);
        long magnitude = position < integerDigits ? integerDigits - position : integerDigits - position + 1;
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

std::int64_t textAsInteger(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulate toward the sign so that the most negative value is reachable.
    std::int64_t value = 0;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (; i < s.size() && isDigit(s[i]); ++i) {
        int digit = s[i] - '0';
        if (!negative) {
            if (value > (max - digit) / 10) return max;
            value = value * 10 + digit;
        } else {
            if (value < (min + digit) / 10) return min;
            value = value * 10 - digit;
        }
    }
    return value;
}

std::int64_t doubleAsInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

std::optional<cf::Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto* text = value->asString()) return textAsBool(*text);
    return value->truthValue().value_or(false);
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0.0;
    if (auto* text = value->asString()) return textAsDouble(*text);
    return value->asDouble().value_or(0.0);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* text = value->asString()) return textAsInteger(*text);
    if (value->kind() == cf::Value::Kind::integer) return *value->asInt64();
    return doubleAsInteger(value->asDouble().value_or(0.0));
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    switch (value->kind()) {
        case cf::Value::Kind::string: return *value->asString();
        case cf::Value::Kind::boolean: return std::string(*value->asBool() ? "1" : "0");
        case cf::Value::Kind::integer: return std::to_string(*value->asInt64());
        case cf::Value::Kind::real: return fmt::format("{}", *value->asDouble());
        default: return std::nullopt;
    }
}

}  // namespace ns
