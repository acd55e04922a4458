/*
 * Checks the command envelope of CommandRegistry and Reply. capture wraps an Answer in a Reply
 * whose callback records the ok flag and the payload, and counts the calls, so each test can see
 * what dispatch or a handler answered. The tests cover refusals before a handler runs, a thrown
 * exception turned into an error, single answering, argument helper messages, and JSON text that
 * stays ASCII and round-trips.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/commands.h"

using namespace rivori::core;

namespace {

struct Answer {
    bool ok = false;
    Json payload;
    int count = 0;
};

// The callback holds a reference to answer, so the Answer must outlive the Reply and every call
// made through it.
Reply capture(Answer& answer) {
    return Reply([&answer](bool ok, const Json& payload) {
        answer.ok = ok;
        answer.payload = payload;
        ++answer.count;
    });
}

}  // namespace

// An unknown name and every argument that is not an object (array, string, null) are answered with
// a string error, and the runs counter proves the handler never ran.
TEST(CommandEnvelope, UnknownNamesAndNonObjectArgumentsAreRefusedBeforeAnyHandlerRuns) {
    CommandRegistry registry;
    int runs = 0;
    registry.add_sync("echo", [&](const Json& args) -> Result<Json> {
        ++runs;
        return args;
    });
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"nope", Json::object()}, {"echo", Json::array()}, {"echo", Json("text")}, {"echo", Json(nullptr)}}) {
        Answer answer;
        registry.dispatch(name, args, capture(answer));
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_TRUE(answer.payload.is_string());
    }
    EXPECT_EQ(runs, 0);
}

TEST(CommandEnvelope, AThrowingHandlerIsAnsweredWithAnError) {
    CommandRegistry registry;
    // The exception's message must appear in the error payload.
    registry.add("boom", [](const Json&, const Reply&) { throw std::runtime_error("bad"); });
    Answer answer;
    registry.dispatch("boom", Json::object(), capture(answer));
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.payload.get<std::string>().find("bad"), std::string::npos);
}

// Only the first call reaches the callback. The later error and value are dropped, so count stays
// 1 and the payload stays 1.
TEST(CommandEnvelope, AReplyAnswersOnlyOnce) {
    Answer answer;
    Reply reply = capture(answer);
    reply.value(1);
    reply.error("late");
    reply.value(2);
    EXPECT_EQ(answer.count, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.payload, 1);
}

TEST(CommandEnvelope, ArgumentHelpersNameWhatIsWrong) {
    Json args = {{"text", "a"}, {"number", 2}, {"flag", true}};
    EXPECT_EQ(arg_string(args, "text").value(), "a");
    EXPECT_NE(arg_string(args, "missing").error().message.find("missing"), std::string::npos);
    EXPECT_NE(arg_string(args, "number").error().message.find("number"), std::string::npos);
    EXPECT_EQ(arg_number(args, "number").value(), 2);
    EXPECT_FALSE(arg_number(args, "text").ok());
    // arg_bool answers the default when the key is absent, but a present key of the wrong type is
    // an error rather than the default.
    EXPECT_TRUE(arg_bool(args, "flag", false).value());
    EXPECT_FALSE(arg_bool(args, "absent", false).value());
    EXPECT_FALSE(arg_bool(args, "text", false).ok());
}

TEST(CommandEnvelope, AStringAnswerIsCarriedAsJsonTextAndCannotRunAsScript) {
    // The bridge hands answers to the page as JSON text that it parses; script-like
    // text stays a string value.
    const std::string hostile = "\"); alert(1); (\"</script><script>alert(2)</script>\u2028";
    const std::string text = Json(hostile).dump(-1, ' ', true);
    EXPECT_EQ(text.front(), '"');
    EXPECT_EQ(text.back(), '"');
    for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "answers are ASCII-only";
    EXPECT_EQ(Json::parse(text).get<std::string>(), hostile);
}
