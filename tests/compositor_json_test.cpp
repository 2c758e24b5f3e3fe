// The JSON reader behind the Wayland compositor's window list: the tree's
// fields as sway gives them, and text that is no JSON read as nothing.
#include "json_value.h"

#include <gtest/gtest.h>

#include <string>

using compositor::JsonValue;
using compositor::ParseJson;

TEST(CompositorJson, ReadsAWindowTreeAsSwayGivesIt) {
    // The name holds a two-byte escape and a surrogate pair; the pair must combine into one
    // four-byte UTF-8 sequence.
    const char* text = R"({"id": 1, "type": "root", "nodes": [
        {"id": 4, "type": "workspace", "nodes": [
          {"id": 7, "type": "con", "pid": 4242, "app_id": "foot", "shell": "xdg_shell",
           "name": "caf\u00e9 \ud83d\ude00 \"x\"", "visible": true, "nodes": []}],
         "floating_nodes": [{"id": 9, "type": "floating_con", "pid": 17, "app_id": null}]}]})";
    JsonValue tree;
    ASSERT_TRUE(ParseJson(text, &tree));
    // items.at throws on a short list, so a wrongly shaped tree fails the test instead of reading
    // past the end.
    const JsonValue& view = tree["nodes"].items.at(0)["nodes"].items.at(0);
    EXPECT_EQ(view["id"].AsInteger(), 7);
    EXPECT_EQ(view["pid"].AsInteger(), 4242);
    EXPECT_EQ(view["app_id"].AsText(), "foot");
    EXPECT_EQ(view["name"].AsText(), "caf\xc3\xa9 \xf0\x9f\x98\x80 \"x\"");
    EXPECT_TRUE(view["visible"].boolean);
    const JsonValue& floating = tree["nodes"].items.at(0)["floating_nodes"].items.at(0);
    EXPECT_TRUE(floating["app_id"].IsNull());
    // A key that is absent reads as null, the same as an explicit null.
    EXPECT_TRUE(floating["missing"].IsNull());
}

TEST(CompositorJson, TextThatIsNoJsonReadsAsNothing) {
    // 100000 nested brackets must be rejected like the other broken texts.
    const std::string deep(100000, '[');
    const char* cases[] = {
        "",
        "{",
        R"({"id": 1,})",
        R"({"id" 1})",
        R"(["a", "b")",
        R"("unterminated)",
        R"("bad \u12G4 escape")",
        R"({"id": 1} trailing)",
        "nul",
        "-",
        deep.c_str(),
    };
    for (const char* text : cases) {
        JsonValue value;
        // Starting from Object shows that a failed parse resets the output to null.
        value.kind = JsonValue::Kind::Object;
        EXPECT_FALSE(ParseJson(text, &value)) << text;
        EXPECT_TRUE(value.IsNull()) << text;
    }
}
