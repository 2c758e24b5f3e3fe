/*
 * Parses JSON text into a JsonValue tree by recursive descent. Reader keeps a cursor into the
 * text: Value skips blanks and picks Object, Array, String, a literal or Number by the next
 * character, passing depth down so too deep a nesting fails. Document then requires that only
 * blanks remain. ParseJson clears its output before parsing and again on failure, so a failed
 * parse leaves a null value.
 */
#include "json_value.h"

#include <cstdlib>

namespace compositor {

namespace {

// A window tree nests a few levels per output and workspace; far less than this.
constexpr int kMaxDepth = 64;

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // One value and trailing blanks only: for "1 2" the value stops at the space, the blanks are
    // skipped, and the leftover "2" makes this false.
    bool Document(JsonValue* out) {
        if (!Value(out, 0))
            return false;
        Blanks();
        return at_ == text_.size();
    }

  private:
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool Take(std::string_view word) {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Depth counts enclosing arrays and objects from 0 at the top, so a value at depth 65 fails.
    bool Value(JsonValue* out, int depth) {
        if (depth > kMaxDepth)
            return false;
        Blanks();
        if (at_ >= text_.size())
            return false;
        char c = text_[at_];
        if (c == '{')
            return Object(out, depth);
        if (c == '[')
            return Array(out, depth);
        if (c == '"') {
            out->kind = JsonValue::Kind::String;
            return String(&out->text);
        }
        // `c` was read before Take moved the cursor, so its first letter tells which word matched.
        if (Take("true") || Take("false")) {
            out->kind = JsonValue::Kind::Bool;
            out->boolean = c == 't';
            return true;
        }
        if (Take("null")) {
            out->kind = JsonValue::Kind::Null;
            return true;
        }
        return Number(out);
    }

    // Gathers any run of sign, digit, dot and exponent characters and lets strtod judge it; the
    // run counts only when strtod uses all of it, so "1-2" fails where strtod stops at the '-'.
    bool Number(JsonValue* out) {
        size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
            ++at_;
        if (at_ == start)
            return false;
        std::string digits(text_.substr(start, at_ - start));
        char* end = nullptr;
        out->kind = JsonValue::Kind::Number;
        out->number = std::strtod(digits.c_str(), &end);
        return end == digits.c_str() + digits.size();
    }

    // One to four bytes by the code's range; 0xE9 gives 0xC3 0xA9.
    static void AppendUtf8(std::string* text, uint32_t code) {
        if (code < 0x80) {
            text->push_back(char(code));
        } else if (code < 0x800) {
            text->push_back(char(0xC0 | (code >> 6)));
            text->push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text->push_back(char(0xE0 | (code >> 12)));
            text->push_back(char(0x80 | ((code >> 6) & 0x3F)));
            text->push_back(char(0x80 | (code & 0x3F)));
        } else {
            text->push_back(char(0xF0 | (code >> 18)));
            text->push_back(char(0x80 | ((code >> 12) & 0x3F)));
            text->push_back(char(0x80 | ((code >> 6) & 0x3F)));
            text->push_back(char(0x80 | (code & 0x3F)));
        }
    }

    // Exactly four hex digits of either case; 16 marks a character that is none. A failure aborts
    // the whole parse, so the cursor left mid-escape does not matter.
    bool Hex4(uint32_t* code) {
        if (at_ + 4 > text_.size())
            return false;
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[at_++];
            uint32_t digit = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                             : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                    : 16;
            if (digit == 16)
                return false;
            *code = *code * 16 + digit;
        }
        return true;
    }

    // Expects the cursor on the opening quote. Other bytes are copied as they are; text that ends
    // before the closing quote fails.
    bool String(std::string* out) {
        ++at_; // the opening quote
        out->clear();
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (at_ >= text_.size())
                return false;
            char escaped = text_[at_++];
            switch (escaped) {
            case 'n':
                out->push_back('\n');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'u': {
                uint32_t code = 0;
                if (!Hex4(&code))
                    return false;
                // A surrogate pair makes one character; a lone half stands
                // as the replacement character.
                if (code >= 0xD800 && code < 0xDC00 && Take("\\u")) {
                    uint32_t low = 0;
                    if (!Hex4(&low))
                        return false;
                    code = low >= 0xDC00 && low < 0xE000
                               ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                               : 0xFFFD;
                } else if (code >= 0xD800 && code < 0xE000) {
                    code = 0xFFFD;
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                out->push_back(escaped);
                break; // \" \\ \/
            }
        }
        return false;
    }

    bool Array(JsonValue* out, int depth) {
        ++at_;
        out->kind = JsonValue::Kind::Array;
        Blanks();
        if (Take("]"))
            return true;
        for (;;) {
            // The item is added first and parsed in place; nested arrays recurse with one more
            // level.
            out->items.emplace_back();
            if (!Value(&out->items.back(), depth + 1))
                return false;
            Blanks();
            if (Take("]"))
                return true;
            if (!Take(","))
                return false;
        }
    }

    bool Object(JsonValue* out, int depth) {
        ++at_;
        out->kind = JsonValue::Kind::Object;
        Blanks();
        if (Take("}"))
            return true;
        for (;;) {
            Blanks();
            std::string name;
            // Member names must be quoted strings.
            if (at_ >= text_.size() || text_[at_] != '"' || !String(&name))
                return false;
            Blanks();
            if (!Take(":"))
                return false;
            JsonValue value;
            if (!Value(&value, depth + 1))
                return false;
            // A repeated name keeps its last value.
            out->members[name] = std::move(value);
            Blanks();
            if (Take("}"))
                return true;
            if (!Take(","))
                return false;
        }
    }

    std::string_view text_;
    size_t at_ = 0;
};

} // namespace

// The shared null for a missing name lets lookups chain, as in v["a"]["b"], where every missing
// step stays null.
const JsonValue& JsonValue::operator[](std::string_view name) const {
    static const JsonValue none;
    auto found = members.find(name);
    return found == members.end() ? none : found->second;
}

bool ParseJson(std::string_view text, JsonValue* out) {
    *out = JsonValue{};
    Reader reader(text);
    if (reader.Document(out))
        return true;
    *out = JsonValue{};
    return false;
}

} // namespace compositor
