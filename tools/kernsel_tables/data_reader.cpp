/*
 * Turns a text table into numbered lines of trimmed columns and expands lists of integer items
 * into value vectors. readLines strips comments and blanks and splits the rest. Callers then hand
 * a Line to toInt or ValueSets, which use it only to locate errors. Bad input ends in a thrown
 * DataError. A named set must be defined before an item list refers to it.
 */
#include "data_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kt {

namespace {

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string Line::where() const { return file + ":" + std::to_string(number); }

// Never returns, so callers go on without a branch for the failed case, as expand does before
// erasing an iterator.
void Line::fail(const std::string& what) const { throw DataError(where() + ": " + what); }

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<Line> readLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw DataError(path + ": cannot read");
    std::vector<Line> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // Cutting at the hash comes before the split on bars, so a comment may hold bars without
        // adding columns.
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
        text = trim(text);
        if (text.empty()) continue;
        Line line;
        // With no slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
        // path.
        line.file = path.substr(path.find_last_of('/') + 1);
        line.number = number;
        size_t start = 0;
        // Runs at least once, so columns[0] exists below. A trailing bar yields a last empty
        // column: "a | b |" gives "a", "b" and "".
        for (;;) {
            const size_t bar = text.find('|', start);
            line.columns.push_back(trim(text.substr(start, bar == std::string::npos ? bar : bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        line.words = splitWords(line.columns[0]);
        lines.push_back(std::move(line));
    }
    return lines;
}

int64_t toInt(const Line& at, const std::string& text) {
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) at.fail("not a number: \"" + text + "\"");
    return v;
}

void ValueSets::define(const Line& at, const std::string& name, const std::vector<std::string>& items) {
    if (sets_.count(name)) at.fail("set " + name + " defined twice");
    sets_[name] = expand(at, items);
}

// Items apply left to right, so a drop such as "-8" removes only a value added before it.
// Duplicates keep their first position.
std::vector<int32_t> ValueSets::expand(const Line& at, const std::vector<std::string>& items) const {
    std::vector<int32_t> values;
    auto add = [&](int64_t v) {
        if (v < 1 || v > INT32_MAX) at.fail("value out of range: " + std::to_string(v));
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(static_cast<int32_t>(v));
    };
    for (const std::string& item : items) {
        if (item.empty()) continue;
        if (item[0] == '-') {
            const int64_t v = toInt(at, item.substr(1));
            const auto it = std::find(values.begin(), values.end(), v);
            if (it == values.end()) at.fail("cannot drop " + item.substr(1) + ": not in the list");
            values.erase(it);
        } else if (auto set = sets_.find(item); set != sets_.end()) {
            for (int32_t v : set->second) add(v);
        } else if (const size_t dots = item.find(".."); dots != std::string::npos) {
            const size_t slash = item.find('/', dots);
            const int64_t first = toInt(at, item.substr(0, dots));
            const int64_t last = toInt(at, item.substr(dots + 2, slash == std::string::npos ? slash : slash - dots - 2));
            const std::string step = slash == std::string::npos ? "1" : item.substr(slash + 1);
            if (first > last) at.fail("empty range " + item);
            if (!step.empty() && step[0] == 'x') {
                const int64_t factor = toInt(at, step.substr(1));
                if (factor < 2) at.fail("bad factor in " + item);
                // The last value need not be hit: "8..40/x2" gives 8, 16, 32. A start of 0 is
                // refused by add, which also keeps this loop from standing still.
                for (int64_t v = first; v <= last; v *= factor) add(v);
            } else {
                const int64_t s = toInt(at, step);
                // "4..16/4" gives 4, 8, 12, 16, while "4..15/4" fails because 11 % 4 is 3.
                if (s < 1 || (last - first) % s != 0) at.fail("range " + item + " does not end on its step");
                for (int64_t v = first; v <= last; v += s) add(v);
            }
        } else {
            // An undefined set name also lands here and is reported as not a number.
            add(toInt(at, item));
        }
    }
    return values;
}

}  // namespace kt
