/*
 * Turns the command line into either a complete Options value or one error message. parse_options
 * walks the arguments from left to right and looks each flag up in two tables, one for switches
 * and one for options that need a value. The table entries point into the Options being built, and
 * the setters check the text before they store it. The first bad argument ends the parse, so a
 * caller never sees a half-filled result.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

#include "quillmere/deployment.h"

namespace quillmere::service {
namespace {

// Reads the whole of `value` as a number from min to max, both included. from_chars skips no
// leading space and takes no plus sign, so " 80" and "+80" are refused, as is a minus sign when T
// is unsigned.
template <typename T>
std::expected<T, std::string> number(const std::string& flag, const std::string& value, T min,
                                     T max) {
    T parsed{};
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, parsed);
    // ptr has to reach the end, or "80x" would pass as 80. Digits too large for T are reported
    // through ec, while a port of 70000 fits an int and fails on max instead.
    if (value.empty() || ec != std::errc() || ptr != end || parsed < min || parsed > max) {
        return std::unexpected(flag + " needs a number from " + std::to_string(min) + " to " +
                               std::to_string(max) + ", got \"" + value + "\"");
    }
    return parsed;
}

// Splits KEY[=LABEL] at the first '=', so a label may contain more of them but a key cannot.
// `index` only numbers the default label.
std::expected<KeySpec, std::string> key_spec(const std::string& value, std::size_t index) {
    KeySpec spec;
    const std::size_t eq = value.find('=');
    spec.key = value.substr(0, eq);
    // "KEY=" does have an '=' and gets an empty label, not the numbered one.
    spec.label =
        eq == std::string::npos ? "本地测试账号 " + std::to_string(index) : value.substr(eq + 1);
    const std::string prefix(deployment::key_prefix);
    // The size test refuses the bare prefix, which starts_with alone would let through.
    if (spec.key.size() <= prefix.size() || !spec.key.starts_with(prefix)) {
        return std::unexpected("--key must begin with \"" + prefix +
                               "\" and go on after it, got \"" + spec.key + "\"");
    }
    // Bytes of UTF-8 text are negative where char is signed; the cast puts them at 0x80 and above
    // on every platform. The label is not held to this rule.
    for (const char c : spec.key) {
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) {
            return std::unexpected("--key must be printable ASCII without spaces, got \"" +
                                   spec.key + "\"");
        }
    }
    return spec;
}

} // namespace

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    using Setter = std::function<std::expected<void, std::string>(const std::string&)>;
    // Builds the setter for one numeric field. `field` is captured by reference and names a member
    // of the local `options`, so a setter must not outlive this call. The bounds are converted to
    // the field's type because number takes its value and both limits as one T.
    const auto set_number = [](auto& field, auto min, auto max, const std::string& flag) {
        using T = std::remove_reference_t<decltype(field)>;
        return Setter([&field, min = T(min), max = T(max),
                       flag](const std::string& v) -> std::expected<void, std::string> {
            const auto n = number<T>(flag, v, min, max);
            if (!n) {
                return std::unexpected(n.error());
            }
            field = *n;
            return {};
        });
    };
    const std::map<std::string, Setter> valued = {
        {"--port", set_number(options.port, 0, 65535, "--port")},
        {"--pace-ms", set_number(options.pace_ms, 0u, 60000u, "--pace-ms")},
        {"--rate-limit", set_number(options.rate_limit, 0u, 1000000u, "--rate-limit")},
        {"--prompt-limit", set_number(options.prompt_limit, std::size_t{1}, std::size_t{100000000},
                                      "--prompt-limit")},
        {"--threads", set_number(options.threads, std::size_t{4}, std::size_t{4096}, "--threads")},
        {"--key",
         [&options](const std::string& v) -> std::expected<void, std::string> {
             // Earlier keys count whether labelled or not: an unlabelled second key gets number 2
             // even if the first has a label.
             auto spec = key_spec(v, options.keys.size() + 1);
             if (!spec) {
                 return std::unexpected(spec.error());
             }
             options.keys.push_back(std::move(*spec));
             return {};
         }},
        {"--balance",
         [&options](const std::string& v) -> std::expected<void, std::string> {
             double usd = 0;
             const char* end = v.data() + v.size();
             const auto [ptr, ec] = std::from_chars(v.data(), end, usd);
             // from_chars also reads "inf" and "nan". NaN is neither below 0 nor above 1e9, so the
             // range test alone would accept it; isfinite stops it.
             if (v.empty() || ec != std::errc() || ptr != end || !std::isfinite(usd) || usd < 0 ||
                 usd > 1e9) {
                 return std::unexpected("--balance needs an amount of USD from 0 to 1e9, got \"" +
                                        v + "\"");
             }
             options.balance = usd;
             return {};
         }},
        {"--releases",
         [&options](const std::string& v) -> std::expected<void, std::string> {
             std::error_code ec;
             // With an error_code is_directory returns false on failure instead of throwing, so an
             // unreadable path gives the same message as a missing one.
             if (v.empty() || !std::filesystem::is_directory(v, ec)) {
                 return std::unexpected("--releases needs an existing folder, got \"" + v + "\"");
             }
             options.releases = v;
             return {};
         }},
    };
    const std::map<std::string, bool*> switches = {
        {"--help", &options.help}, {"-h", &options.help}, {"--test-routes", &options.test_routes}};

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        // Only the first '=' separates flag and value: "--key=K=L" leaves "K=L" for key_spec to
        // split again. A single-dash argument is not split, so "-h=1" ends as an unknown option.
        if (const std::size_t eq = flag.find('=');
            flag.starts_with("--") && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        if (const auto sw = switches.find(flag); sw != switches.end()) {
            // The optional tells "--help=" from "--help": an empty value is still a value and is
            // refused.
            if (value) {
                return std::unexpected(flag + " takes no value");
            }
            *sw->second = true;
            continue;
        }
        const auto setter = valued.find(flag);
        if (setter == valued.end()) {
            return std::unexpected("unknown option \"" + args[i] + "\" (see --help)");
        }
        // "--port=" already has its empty value and does not take the next argument. Without an
        // '=' the next argument is taken whatever it looks like, so "--port --help" fails on
        // "--help" as a number. The increment keeps the loop from reading it again as a flag.
        if (!value) {
            if (i + 1 >= args.size()) {
                return std::unexpected(flag + " needs a value");
            }
            value = args[++i];
        }
        // A repeated option overwrites the earlier value, except --key, which appends.
        if (const auto done = setter->second(*value); !done) {
            return std::unexpected(done.error());
        }
    }
    return options;
}

// The prefix comes from the same constant that key_spec checks, but the defaults are plain text
// here and must be changed together with the initialisers in Options.
std::string usage_text() {
    const std::string prefix(deployment::key_prefix);
    return "Usage: quillmere-service [options]\n"
           "\n"
           "A local development and test peer that speaks the service's HTTP API on 127.0.0.1.\n"
           "Its model is a small character n-gram model: the text it writes is deterministic\n"
           "filler for trying the client out, not a real super-resolution.\n"
           "\n"
           "Options:\n"
           "  --port N          port on 127.0.0.1 (0, the default, picks a free one)\n"
           "  --key KEY[=LABEL] accept this bearer key (repeatable); keys begin with \"" +
           prefix +
           "\"\n"
           "  --balance USD     starting balance of every key (default 5)\n"
           "  --pace-ms N       pause between two stream deltas in ms (default 0: none)\n"
           "  --rate-limit N    requests per minute per key, 429 beyond (default 0: off)\n"
           "  --prompt-limit N  largest prompt in tokens for /v1/continue (default 32000)\n"
           "  --releases DIR    serve DIR under /client/ (latest.json and its files)\n"
           "  --test-routes     also serve the test behaviours under /test/\n"
           "  --threads N       worker threads, one per open connection (default 128)\n"
           "  --help            print this text\n"
           "\n"
           "On start it prints \"listening on http://127.0.0.1:PORT\" as its first line.\n";
}

} // namespace quillmere::service
