// The user defaults' file form: one JSON object whose members are the keys.

#include "macos/Foundation/JSONReading.hpp"
#include "macos/Foundation/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ns {

using Json = nlohmann::json;

namespace {

constexpr int maxNestingDepth = 64;

// The value of a JSON member; nothing for a null. `lossy` is set when the value read is not what
// the file holds: a null left out, or an integer beyond the signed 64-bit range read as a real.
std::optional<cf::Value> fromJson(const Json& j, bool& lossy) {
    switch (j.type()) {
        case Json::value_t::boolean: return cf::Value(j.get<bool>());
        case Json::value_t::number_integer: return cf::Value(static_cast<long long>(j.get<std::int64_t>()));
        case Json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return cf::Value(static_cast<long long>(u));
            lossy = true;
            return cf::Value(static_cast<double>(u));
        }
        // The parser refuses a number too large for a real, so every real read has a JSON form.
        case Json::value_t::number_float: return cf::Value(j.get<double>());
        case Json::value_t::string: return cf::Value(j.get<std::string>());
        case Json::value_t::array: {
            cf::Value::Array array;
            for (auto& element : j)
                if (auto v = fromJson(element, lossy)) array.push_back(std::move(*v));
            return cf::Value(std::move(array));
        }
        case Json::value_t::object: {
            cf::Value::Dictionary dictionary;
            for (auto& [key, member] : j.items())
                if (auto v = fromJson(member, lossy)) dictionary.emplace(key, std::move(*v));
            return cf::Value(std::move(dictionary));
        }
        default: lossy = true; return std::nullopt;
    }
}

std::optional<Json> toJson(const cf::Value& value) {
    switch (value.kind()) {
        case cf::Value::Kind::boolean: return Json(*value.asBool());
        case cf::Value::Kind::integer: return Json(*value.asInt64());
        case cf::Value::Kind::real: {
            double d = *value.asDouble();
            if (!std::isfinite(d)) return std::nullopt;
            return Json(d);
        }
        case cf::Value::Kind::string: return Json(*value.asString());
        case cf::Value::Kind::array: {
            auto array = Json::array();
            for (auto& element : *value.asArray())
                if (auto j = toJson(element)) array.push_back(std::move(*j));
            return array;
        }
        case cf::Value::Kind::dictionary: {
            auto object = Json::object();
            for (auto& [key, member] : *value.asDictionary())
                if (auto j = toJson(member)) object[key] = std::move(*j);
            return object;
        }
        case cf::Value::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<UserDefaults::DecodedFile> UserDefaults::decodeFile(std::string_view text) {
    // A member that nests too deeply is left out as it is read, so that neither the conversion nor
    // any destructor recurses without bound.
    auto reading = JSONReading::of(text, maxNestingDepth - 1);
    if (!reading || !reading->document.is_object()) return std::nullopt;
    try {
        bool lossy = reading->lossy();
        auto value = fromJson(reading->document, lossy);
        if (!value || !value->asDictionary()) return std::nullopt;
        return DecodedFile{std::move(*value->asDictionary()), lossy};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string UserDefaults::encodeFile(const cf::Value::Dictionary& values, std::size_t limit) {
    const auto json = toJson(cf::Value(values)).value_or(Json::object());
    return FileKeeper::textWithin(
        limit,
        [&json](int indent) {
            // Text that is not valid UTF-8 is written with replacement characters rather than refused.
            return json.dump(indent, ' ', false, Json::error_handler_t::replace) + "\n";
        },
        "user defaults domain");
}

}  // namespace ns
