// Reading a kernel name piece by piece: the grammars of the module's kernel
// families parse names with it, front to back, without backtracking beyond
// the marks they set.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zqmod {

class NameCursor {
public:
    explicit NameCursor(std::string_view text) : text_(text) {}

    bool lit(std::string_view piece) {
        if (text_.substr(pos_).substr(0, piece.size()) != piece) return false;
        pos_ += piece.size();
        return true;
    }
    // A positive decimal without leading zeros, at most nine digits.
    bool number() {
        size_t end = pos_;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
        const size_t digits = end - pos_;
        if (digits == 0 || digits > 9 || text_[pos_] == '0') return false;
        pos_ = end;
        return true;
    }
    bool digitIsNext() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    // One character out of `set`; its index in the set, or -1.
    int oneOf(std::string_view set) {
        if (pos_ >= text_.size()) return -1;
        const size_t i = set.find(text_[pos_]);
        if (i == std::string_view::npos) return -1;
        ++pos_;
        return int(i);
    }
    // The first of `choices` that follows; its index, or -1. List longer
    // spellings before their prefixes.
    template <size_t N>
    int choice(const std::array<std::string_view, N>& choices) {
        for (size_t i = 0; i < N; ++i)
            if (lit(choices[i])) return int(i);
        return -1;
    }
    bool atEnd() const { return pos_ == text_.size(); }
    size_t mark() const { return pos_; }
    void reset(size_t mark) { pos_ = mark; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace zqmod
