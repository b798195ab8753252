// Feeds arbitrary bytes to ParameterReader and checks every outcome, and how
// far into the input it came, against a model that works on the whole text at
// once: it finds each token's extent by scanning, converts it with strtoll and
// checks the range, instead of growing a number one byte at a time.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/parameter_reader.h"

namespace {

enum class Kind { Entry, Rejected, EndOfInput };

struct Outcome {
    Kind kind;
    std::int32_t values[3];
    // Bytes the reader must have taken when it reports this: exactly `least`
    // for an entry or the end; for a rejection anything up to the line end,
    // since the line may be discarded before or after reporting it.
    std::size_t least;
    std::size_t most;
};

bool isBlank(unsigned char c) { return c != 0 && std::strchr(" \t\n\v\f\r", c) != nullptr; }
bool isDecimal(unsigned char c) { return c >= '0' && c <= '9'; }

std::vector<Outcome> model(const std::string& text) {
    std::vector<Outcome> outcomes;
    const std::size_t n = text.size();
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto lineEndFrom = [&](std::size_t i) {
        const std::size_t nl = text.find('\n', i);
        return nl == std::string::npos ? n : nl + 1;
    };
    for (;;) {
        Outcome outcome{Kind::Entry, {0, 0, 0}, 0, 0};
        std::size_t stop = std::string::npos;  // where a rejection's discarding starts
        bool ended = false;
        for (int k = 0; k < 3 && stop == std::string::npos && !ended; ++k) {
            while (p < n && isBlank(at(p))) {
                ++p;
            }
            const std::size_t start = p;
            std::size_t q = p;
            if (q < n && (at(q) == '+' || at(q) == '-')) {
                ++q;
            }
            const std::size_t digits = q;
            while (q < n && isDecimal(at(q))) {
                ++q;
            }
            if (q == digits) {
                // No digit: out of input, or a byte that cannot make a number.
                if (q == n) {
                    ended = true;
                } else {
                    stop = q;
                    outcome.least = q + 1;
                }
                break;
            }
            const std::string token = text.substr(start, q - start);
            errno = 0;
            const long long value = std::strtoll(token.c_str(), nullptr, 10);
            if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
                stop = q;
                // The reader must look at the byte after the digits (if any) to
                // know the number has ended.
                outcome.least = q < n ? q + 1 : n;
                break;
            }
            outcome.values[k] = static_cast<std::int32_t>(value);
            p = q;
            outcome.least = q < n ? q + 1 : n;
        }
        if (ended) {
            outcomes.push_back({Kind::EndOfInput, {0, 0, 0}, n, n});
            return outcomes;
        }
        if (stop != std::string::npos) {
            outcome.kind = Kind::Rejected;
            p = lineEndFrom(stop);
            outcome.most = p;
        } else {
            outcome.most = outcome.least;
        }
        outcomes.push_back(outcome);
    }
}

// The input as a source.
class FuzzSource {
public:
    explicit FuzzSource(const std::string& text) : text_(text) {}
    int operator()() {
        if (taken_ == text_.size()) {
            return kEndOfInput;
        }
        return static_cast<unsigned char>(text_[taken_++]);
    }
    std::size_t taken() const { return taken_; }

private:
    const std::string& text_;
    std::size_t taken_ = 0;
};

const char* name(Kind kind) {
    switch (kind) {
        case Kind::Entry:
            return "entry";
        case Kind::Rejected:
            return "rejected";
        case Kind::EndOfInput:
            return "end";
    }
    return "?";
}

[[noreturn]] void fail(const char* what, std::size_t index, const Outcome& want, ReadStatus got,
                       const Parameters& parameters, std::size_t taken) {
    std::fprintf(stderr,
                 "outcome %zu: %s; model says %s %d %d %d after %zu..%zu bytes, reader says %d (%d %d %d) "
                 "after %zu bytes\n",
                 index, what, name(want.kind), want.values[0], want.values[1], want.values[2], want.least, want.most,
                 static_cast<int>(got), parameters.ax, parameters.ay, parameters.e, taken);
    std::abort();
}

void check(const std::string& text, const std::vector<Outcome>& want) {
    FuzzSource source(text);
    ParameterReader reader;
    const Parameters initial{-11, 22, -33};
    Parameters parameters = initial;
    Parameters lastEntry = initial;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const ReadStatus got = reader.read(source, parameters);
        const Outcome& w = want[i];
        const bool sameKind = (w.kind == Kind::Entry && got == ReadStatus::Entry) ||
                              (w.kind == Kind::Rejected && got == ReadStatus::Rejected) ||
                              (w.kind == Kind::EndOfInput && got == ReadStatus::EndOfInput);
        if (!sameKind) {
            fail("wrong outcome", i, w, got, parameters, source.taken());
        }
        if (source.taken() < w.least || source.taken() > w.most) {
            fail("read the wrong number of bytes", i, w, got, parameters, source.taken());
        }
        if (w.kind == Kind::Entry) {
            if (parameters.ax != w.values[0] || parameters.ay != w.values[1] || parameters.e != w.values[2]) {
                fail("wrong values", i, w, got, parameters, source.taken());
            }
            lastEntry = parameters;
        } else if (!(parameters == lastEntry)) {
            fail("parameters changed without an entry", i, w, got, parameters, source.taken());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<Outcome> want = model(text);
    check(text, want);
    return 0;
}
