// A small JSON reader for the compositor's answers: objects, arrays,
// strings, numbers, true, false and null. Text that is no JSON, or that nests
// deeper than a window tree ever does, reads as nothing; it never crashes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace compositor {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text; // UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue, std::less<>> members;

    // The member of that name, or a null value.
    const JsonValue& operator[](std::string_view name) const;
    bool IsNull() const { return kind == Kind::Null; }
    int64_t AsInteger() const { return kind == Kind::Number ? int64_t(number) : 0; }
    const std::string& AsText() const { return text; }
};

// False when `text` is not one JSON value (surrounding blanks aside).
bool ParseJson(std::string_view text, JsonValue* out);

} // namespace compositor
