/*
 * Advances a matched prefix of the word, kept between calls.
 */
#include "window/ServiceKeyWord.h"

namespace quorvel {

bool TServiceKeyWord::Feed(char key) {
    const std::string word = kServiceWord;
    if (typed_.size() < word.size() && key == word[typed_.size()]) {
        typed_ += key;
    } else {
        typed_.clear();
    }
    if (typed_ == word) {
        // Left full, typed_ would swallow the next key, even a correct first letter.
        typed_.clear();
        return true;
    }
    return false;
}

}  // namespace quorvel
