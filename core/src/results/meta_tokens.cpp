#include <nlohmann/json.hpp>

#include "results/listing.h"

namespace quillmere::results {
namespace {

using nlohmann::json;

// Walks the document without building it: the listing reads one document per result on every
// call. Keeps the last "generation" member of the top-level object and, inside it, the last
// "completion_tokens", as a parsed document would.
class TokensReader final : public nlohmann::json_sax<json> {
public:
    std::optional<std::uint64_t> tokens;

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt); }
    bool number_integer(number_integer_t v) override {
        return scalar(v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v))
                             : std::nullopt);
    }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
    bool string(string_t&) override { return scalar(std::nullopt); }
    bool binary(binary_t&) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override {
        const bool opens_generation = depth_ == 1 && at_generation_;
        open();
        if (opens_generation) {
            tokens.reset();
            in_generation_ = true;
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        open();
        return true;
    }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            at_generation_ = name == "generation";
        } else if (depth_ == 2 && in_generation_) {
            at_tokens_ = name == "completion_tokens";
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int depth_ = 0;
    bool at_generation_ = false; // the next value at depth 1 is "generation"
    bool in_generation_ = false; // inside the object of "generation"
    bool at_tokens_ = false;     // the next value at depth 2 is its "completion_tokens"

    bool scalar(std::optional<std::uint64_t> value) {
        if (depth_ == 1 && at_generation_) {
            tokens.reset(); // "generation" is not an object
        } else if (depth_ == 2 && in_generation_ && at_tokens_) {
            tokens = value;
        }
        consume();
        return true;
    }

    // A container is a value too: it ends what the key before it announced.
    void open() {
        if (depth_ == 1 && at_generation_) {
            tokens.reset();
        } else if (depth_ == 2 && in_generation_ && at_tokens_) {
            tokens.reset();
        }
        consume();
        ++depth_;
    }

    bool close() {
        --depth_;
        if (depth_ == 1) {
            in_generation_ = false;
        }
        return true;
    }

    void consume() {
        if (depth_ == 1) {
            at_generation_ = false;
        } else if (depth_ == 2) {
            at_tokens_ = false;
        }
    }
};

} // namespace

std::optional<std::uint64_t> completion_tokens(std::string_view document) {
    TokensReader reader;
    if (!json::sax_parse(document.begin(), document.end(), &reader)) {
        return std::nullopt;
    }
    return reader.tokens;
}

} // namespace quillmere::results
