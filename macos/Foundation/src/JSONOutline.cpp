#include "macos/Foundation/JSONOutline.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

namespace ns {

namespace {

using Json = nlohmann::json;

// Counts levels as the text opens and closes them; keeps no values. Linear in the text: the
// parser's own callback form scans a container's members again at the end of each member.
class OutlineReader : public nlohmann::json_sax<Json> {
public:
    explicit OutlineReader(JSONOutline& outline) : outline_(outline) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open();
        if (level_ == 1) outline_.isObject = true;
        if (namesByLevel_.size() <= level_) namesByLevel_.resize(level_ + 1);
        namesByLevel_[level_].clear();
        return true;
    }
    bool key(string_t& name) override {
        if (!namesByLevel_[level_].insert(name).second) outline_.repeatsAName = true;
        if (level_ == 1) {
            member_ = &outline_.memberDepths[name];
            *member_ = 0;
        }
        return true;
    }
    bool end_object() override {
        --level_;
        return true;
    }
    bool start_array(std::size_t) override {
        open();
        return true;
    }
    bool end_array() override {
        --level_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    void open() {
        ++level_;
        if (level_ >= 2 && member_) *member_ = std::max(*member_, static_cast<int>(level_ - 1));
    }

    JSONOutline& outline_;
    std::size_t level_ = 0;
    int* member_ = nullptr;
    std::vector<std::set<std::string>> namesByLevel_;
};

}  // namespace

std::optional<JSONOutline> JSONOutline::of(std::string_view text) {
    JSONOutline outline;
    OutlineReader reader(outline);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return outline;
}

}  // namespace ns
