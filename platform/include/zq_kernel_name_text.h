// Pieces of module kernel names, shared by the library that composes a name
// and the module that parses it again (the zq_*_kernel_name.h contracts).
// Names are read from their end: a name's base is free text that the family
// only checks afterwards, while the pieces after it follow a fixed order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zqname {

// Every module kernel name starts with this prefix.
inline constexpr std::string_view kModulePrefix = "zqblas__";

// Reads a name's pieces from the back: each call takes one piece off the end
// or leaves the text as it was.
class NameTail {
public:
    explicit NameTail(std::string_view text) : text_(text) {}

    bool suffix(std::string_view piece) {
        if (!text_.ends_with(piece)) return false;
        text_.remove_suffix(piece.size());
        return true;
    }
    // The first of `choices` that ends the text; its index, or -1. List a
    // spelling before any of its own suffixes.
    template <size_t N>
    int choice(const std::array<std::string_view, N>& choices) {
        for (size_t i = 0; i < N; ++i)
            if (suffix(choices[i])) return int(i);
        return -1;
    }
    // "_" + a word without "_" at the end, non-empty unless `mayBeEmpty`; the
    // word, or empty.
    std::optional<std::string> word(bool mayBeEmpty = false) {
        const size_t cut = text_.rfind('_');
        if (cut == std::string_view::npos || (cut + 1 == text_.size() && !mayBeEmpty)) return std::nullopt;
        std::string w(text_.substr(cut + 1));
        text_ = text_.substr(0, cut);
        return w;
    }
    // A decimal as std::to_string writes a non-negative int: no sign, no
    // leading zeros, at most nine digits.
    std::optional<int> number() {
        size_t start = text_.size();
        while (start > 0 && text_[start - 1] >= '0' && text_[start - 1] <= '9') --start;
        const size_t digits = text_.size() - start;
        if (digits == 0 || digits > 9 || (digits > 1 && text_[start] == '0')) return std::nullopt;
        int v = 0;
        for (size_t i = start; i < text_.size(); ++i) v = v * 10 + (text_[i] - '0');
        text_ = text_.substr(0, start);
        return v;
    }
    // One character out of `set` at the end; the character, or 0.
    char letter(std::string_view set) {
        if (text_.empty() || set.find(text_.back()) == std::string_view::npos) return 0;
        const char c = text_.back();
        text_.remove_suffix(1);
        return c;
    }
    // What is left before the pieces taken: the module prefix and a base.
    // The base without the prefix, or empty when the prefix is missing.
    std::optional<std::string> base() const {
        if (!text_.starts_with(kModulePrefix)) return std::nullopt;
        return std::string(text_.substr(kModulePrefix.size()));
    }
    std::string_view rest() const { return text_; }

private:
    std::string_view text_;
};

// "_" A tag "_" C tag "_" compute tag: the element types of A and C and the
// compute type as the library's type catalogue spells them ("fp16", "i32",
// "default", ...). The families check which tags they serve.
struct TypeTags {
    std::string a, c, compute;

    void appendTo(std::string& name) const { name += "_" + a + "_" + c + "_" + compute; }
    static std::optional<TypeTags> takeFrom(NameTail& tail) {
        auto compute = tail.word();
        auto c = compute ? tail.word() : std::nullopt;
        auto a = c ? tail.word() : std::nullopt;
        if (!a) return std::nullopt;
        return TypeTags{std::move(*a), std::move(*c), std::move(*compute)};
    }
    bool operator==(const TypeTags&) const = default;
};

// The head of the tagged names: "zqblas__" base tags ( "_b" | "_sb" ), the
// storage form "_b" for pointer arrays.
inline std::string composeTaggedHead(const std::string& base, const TypeTags& tags, bool pointerArrays) {
    std::string name = std::string(kModulePrefix) + base;
    tags.appendTo(name);
    name += pointerArrays ? "_b" : "_sb";
    return name;
}
inline bool takeTaggedHead(NameTail& tail, std::string& base, TypeTags& tags, bool& pointerArrays) {
    const int form = tail.choice(std::array<std::string_view, 2>{"_sb", "_b"});
    auto t = form < 0 ? std::nullopt : TypeTags::takeFrom(tail);
    auto b = t ? tail.base() : std::nullopt;
    if (!b) return false;
    base = std::move(*b);
    tags = std::move(*t);
    pointerArrays = form == 1;
    return true;
}

// "_" + one decimal digit.
inline void appendDigit(std::string& name, int digit) {
    name += '_';
    name += char('0' + digit);
}
inline std::optional<int> takeDigit(NameTail& tail, std::string_view digits) {
    const char d = tail.letter(digits);
    if (d == 0 || !tail.suffix("_")) return std::nullopt;
    return d - '0';
}

}  // namespace zqname
