#include <gtest/gtest.h>

#include "texts/Graphemes.h"

using namespace pellora;

namespace {

const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators D E
const std::string kFamily =                                    // man ZWJ woman ZWJ girl
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kAccented = "e\xCC\x81\xCC\xA3";  // e, combining acute, combining dot below
const std::string kCJK = "\xE6\xA1\x8C";

}  // namespace

TEST(Graphemes, CountsUserPerceivedCharacters) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {kCJK + kCJK, 2},
        {kFlag, 1},
        {kFlag + kFlag + kFlag, 3},
        {kFamily, 1},
        {kAccented, 1},
        {"a" + kFlag + kFamily + kAccented + "z", 5},
        {"\r\n", 1},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(graphemeCount(text), count) << text;
}

TEST(Graphemes, CutsBetweenCharactersNeverInsideOne) {
    const std::string mixed = kFlag + kFamily + kAccented + "x";
    EXPECT_EQ(firstGraphemes(mixed, 0), "");
    EXPECT_EQ(firstGraphemes(mixed, 1), kFlag);
    EXPECT_EQ(firstGraphemes(mixed, 2), kFlag + kFamily);
    EXPECT_EQ(firstGraphemes(mixed, 3), kFlag + kFamily + kAccented);
    EXPECT_EQ(firstGraphemes(mixed, 4), mixed);
    EXPECT_EQ(firstGraphemes(mixed, 50), mixed);
    // An odd number of regional indicators: the last one stands alone and is cut off whole.
    EXPECT_EQ(firstGraphemes(kFlag + kFlag + "\xF0\x9F\x87\xA9", 2), kFlag + kFlag);
}
