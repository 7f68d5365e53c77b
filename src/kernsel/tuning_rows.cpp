#include "kernsel/tuning_rows.h"

#include <charconv>

namespace Kernsel {

namespace {

// A plain row: "-", spaces, "[", numbers separated by commas, "]", nothing but
// spaces after it (and the "\r" of a Windows line end). A number is an optional
// "-", decimal digits and an optional fraction. Within the first eight columns
// an integer with a leading zero is not plain: the YAML reading takes it as
// octal, so such a row is left to it.
class RowScanner {
public:
    explicit RowScanner(std::string_view line) : s_(line) {}

    bool scan(TuningRow& row) {
        if (!take('-') || !peek(' ')) return false;
        skipSpaces();
        if (!take('[')) return false;
        skipSpaces();
        size_t column = 0;
        if (!take(']')) {
            for (;;) {
                if (!number(column, row)) return false;
                ++column;
                skipSpaces();
                if (take(']')) break;
                if (!take(',')) return false;
                skipSpaces();
            }
        }
        if (column < kTuningRowColumns && row.bad < 0) row.bad = static_cast<int8_t>(kTuningRowColumns);
        skipSpaces();
        take('\r');
        return i_ == s_.size();
    }

private:
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }
    void skipSpaces() {
        while (peek(' ')) ++i_;
    }
    size_t digits() {
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ - start;
    }

    bool number(size_t column, TuningRow& row) {
        const size_t start = i_;
        take('-');
        const size_t intStart = i_;
        const size_t intDigits = digits();
        if (intDigits == 0) return false;
        bool fraction = false;
        if (take('.')) {
            if (digits() == 0) return false;
            fraction = true;
        }
        if (column >= kTuningRowColumns) return true;  // read by nothing
        if (!fraction && intDigits > 1 && s_[intStart] == '0') return false;
        int32_t value = 0;
        const auto [end, error] = std::from_chars(s_.data() + start, s_.data() + i_, value);
        if (fraction || error != std::errc() || end != s_.data() + i_) {
            if (row.bad < 0) row.bad = static_cast<int8_t>(column);
        } else {
            row.column[column] = value;
        }
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

size_t indentation(std::string_view line) {
    const size_t n = line.find_first_not_of(' ');
    return n == std::string_view::npos ? line.size() : n;
}

// Nothing but spaces, or a comment.
bool isBlankOrComment(std::string_view line, size_t indent) {
    return indent == line.size() || line[indent] == '#' || line.substr(indent) == "\r";
}

// "ProblemMap:" as a key whose value follows on the next lines.
bool isProblemMapKey(std::string_view line, size_t indent) {
    constexpr std::string_view kKey = "ProblemMap:";
    if (line.substr(indent, kKey.size()) != kKey) return false;
    const std::string_view rest = line.substr(indent + kKey.size());
    const size_t n = rest.find_first_not_of(' ');
    return n == std::string_view::npos || rest[n] == '#' || rest.substr(n) == "\r";
}

}  // namespace

void PlainRowLifter::line(std::string_view whole) {
    std::string_view line = whole;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.find(kRowRunTag) != std::string_view::npos) out_.namesTag = true;

    const size_t indent = indentation(line);
    const bool blank = isBlankOrComment(line, indent);
    if (keyIndent_ != kNone && !blank) {
        const bool item = line[indent] == '-';
        if (itemIndent_ == kNone && item && indent >= keyIndent_) itemIndent_ = indent;
        if (itemIndent_ == kNone || indent < itemIndent_ || (indent == itemIndent_ && !item)) {
            keyIndent_ = kNone;  // the problem map has ended, or holds no items
            itemIndent_ = kNone;
        }
    }
    if (itemIndent_ != kNone && !blank && indent == itemIndent_) {
        TuningRow row;
        if (RowScanner(line.substr(indent)).scan(row)) {
            if (!inRun_) {
                out_.text.append(indent, ' ').append("- ").append(kRowRunTag).append(" ");
                out_.text.append(std::to_string(out_.runs.size())).append("\n");
                out_.runs.emplace_back();
                inRun_ = true;
            }
            out_.runs.back().push_back(row);
            return;
        }
    }
    if (keyIndent_ == kNone && isProblemMapKey(line, indent)) keyIndent_ = indent;
    out_.text += whole;
    inRun_ = false;
}

}  // namespace Kernsel
