#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/picked_files.h"

using namespace rivori::core;
using namespace std::chrono_literals;

TEST(PickedFiles, AGrantIsTakenOnceAndOnlyWithinItsLifetime) {
    PickedFiles picked(60s);
    const auto t0 = PickedFiles::Clock::time_point{} + 1000s;

    const std::string token = picked.grant("/home/kind/model.zip", t0);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_FALSE(picked.take("0123456789abcdef0123456789abcdef", t0)) << "a token never granted";
    EXPECT_EQ(picked.take(token, t0 + 5s).value(), "/home/kind/model.zip");
    EXPECT_FALSE(picked.take(token, t0 + 6s)) << "the second take";

    const std::string late = picked.grant("/home/kind/other.zip", t0);
    EXPECT_FALSE(picked.take(late, t0 + 61s)) << "taken after its lifetime";
}

TEST(PickedFiles, TokensAreFreshAndTheOldestMakeRoom) {
    PickedFiles picked(60s, 3);
    const auto t0 = PickedFiles::Clock::time_point{} + 1000s;
    std::vector<std::string> tokens;
    for (int i = 0; i < 5; ++i) tokens.push_back(picked.grant("/f" + std::to_string(i), t0 + std::chrono::seconds(i)));
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), 5u);
    EXPECT_FALSE(picked.take(tokens[0], t0 + 10s));
    EXPECT_FALSE(picked.take(tokens[1], t0 + 10s));
    EXPECT_EQ(picked.take(tokens[4], t0 + 10s).value(), "/f4");
}

TEST(PickedFiles, OnlyAWholeTokenAfterThePrefixIsAToken) {
    const std::string token(32, 'a');
    EXPECT_EQ(PickedFiles::token_in("/picked/" + token), token);
    const std::vector<std::string> others = {"/picked/", "/picked/" + token + "/x", "/picked/../index.html", "/index.html",
                                             "/picked/" + std::string(32, 'G'), "picked/" + token, "/picked/" + token.substr(1)};
    for (const auto& path : others)
        EXPECT_TRUE(PickedFiles::token_in(path).empty()) << path;
}
