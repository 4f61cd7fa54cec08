// The memo text that the appending program writes for record i of a tag, so that the test
// can tell every text from every other.
#ifndef ZEPHDBF_TESTS_STORES_MEMO_TEXT_OF_H
#define ZEPHDBF_TESTS_STORES_MEMO_TEXT_OF_H

#include <string>

namespace memo {

inline std::string textOf(const std::string& tag, int i) {
    std::string text = tag + ":" + std::to_string(i) + ":";
    const size_t length = 50 + size_t(i * 397) % 1500;
    while (text.size() < length) text += char('a' + (text.size() + i) % 26);
    return text;
}

}  // namespace memo

#endif
