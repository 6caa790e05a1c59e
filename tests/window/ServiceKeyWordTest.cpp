#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "window/ServiceKeyWord.h"

namespace quorvel {
namespace {

// How many times the typed text completes the word.
int Completions(const std::string& typed) {
    TServiceKeyWord word;
    int count = 0;
    for (char key : typed) {
        count += word.Feed(key) ? 1 : 0;
    }
    return count;
}

struct KeyCase {
    const char* typed;
    int completions;
};

// Readable test names.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.typed;
}

class ServiceKeyWordTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ServiceKeyWordTest, CountsCompletedWords) {
    EXPECT_EQ(Completions(GetParam().typed), GetParam().completions) << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(
    Typing, ServiceKeyWordTest,
    ::testing::Values(KeyCase{"kelvaro", 1}, KeyCase{"kelvarokelvaro", 2}, KeyCase{"xxkelvaro", 1},
                      // A wrong letter drops the letters so far; the whole word then counts.
                      KeyCase{"kelXkelvaro", 1},
                      // The doubled first letter clears and is itself dropped.
                      KeyCase{"kkelvaro", 0}, KeyCase{"KELVARO", 0}, KeyCase{"Kelvaro", 0},
                      KeyCase{"kelvar", 0}, KeyCase{"kelvaro kelvaro", 2},
                      KeyCase{"kelvarkelvaro", 0}));

TEST(ServiceKeyWordStateTest, KeepsTheLettersTypedSoFar) {
    TServiceKeyWord word;
    word.Feed('k');
    word.Feed('e');
    EXPECT_EQ(word.Typed(), "ke");
    word.Feed('k');
    EXPECT_EQ(word.Typed(), "");
}

}  // namespace
}  // namespace quorvel
