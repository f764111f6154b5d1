#include "macos/Foundation/JSONReading.hpp"

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ns {

namespace {

using Json = nlohmann::json;

// Builds the document as the parser's own reader does, with an explicit stack, but skips what lies
// below the bound, and keeps the names of each open object. Linear in the text: the parser's
// callback form scans a container's members again at the end of each member.
class BoundedReader : public nlohmann::json_sax<Json> {
public:
    BoundedReader(JSONReading& reading, int maxMemberDepth) : reading_(reading), maxMemberDepth_(maxMemberDepth) {}

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool b) override { return value(Json(b)); }
    bool number_integer(number_integer_t n) override { return value(Json(n)); }
    bool number_unsigned(number_unsigned_t n) override { return value(Json(n)); }
    bool number_float(number_float_t n, const string_t&) override { return value(Json(n)); }
    bool string(string_t& s) override { return value(Json(std::move(s))); }
    // Only binary formats have these.
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (skipped_ > 0) return true;
        if (!names_.back().insert(name).second) reading_.repeatsAName = true;
        key_ = std::move(name);
        if (open_.size() == 1) member_ = key_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where the next value goes.
    Json* place(Json value) {
        if (open_.empty()) {
            reading_.document = std::move(value);
            return &reading_.document;
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& slot = container[key_];
        slot = std::move(value);
        return &slot;
    }
    bool value(Json v) {
        if (skipped_ == 0) place(std::move(v));
        return true;
    }
    bool open(Json container) {
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        // The levels of the top-level member (or element) this container stands in, with it.
        const auto depth = static_cast<int>(open_.size());
        if (depth > maxMemberDepth_) {
            leaveOutCurrentMember(depth);
            return true;
        }
        const bool isObject = container.is_object();
        open_.push_back(place(std::move(container)));
        if (isObject) names_.emplace_back();
        return true;
    }
    bool close() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (open_.back()->is_object()) names_.pop_back();
        open_.pop_back();
        return true;
    }
    // Drops what was built of the member and skips the rest of it: the `depth` containers open in
    // it, this one among them.
    void leaveOutCurrentMember(int depth) {
        reading_.leftSomethingOut = true;
        while (open_.size() > 1) {
            if (open_.back()->is_object()) names_.pop_back();
            open_.pop_back();
        }
        Json& root = *open_.front();
        if (root.is_object()) {
            root.erase(member_);
            reading_.membersLeftOut.insert(member_);
        } else {
            root.erase(root.size() - 1);
        }
        skipped_ = depth;
    }

    JSONReading& reading_;
    const int maxMemberDepth_;
    std::vector<Json*> open_;
    std::vector<std::set<std::string>> names_;
    std::string key_;
    std::string member_;
    // Containers still open in a member being left out.
    int skipped_ = 0;
};

}  // namespace

std::optional<JSONReading> JSONReading::of(std::string_view text, int maxMemberDepth) {
    JSONReading reading;
    BoundedReader reader(reading, maxMemberDepth);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return reading;
}

}  // namespace ns
