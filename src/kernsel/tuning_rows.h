// The rows of a tuning file's problem maps, lifted out of its text before the
// YAML parser sees it. A problem map may hold a million rows; read as YAML
// nodes they would cost seconds and gigabytes, while a row written the usual
// way, one flow sequence of plain numbers per line, is read here directly into
// eight integers. Everything else of the file goes to the YAML parser as
// before, so the two readings agree on every file.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace Kernsel {

inline constexpr size_t kTuningRowColumns = 8;  // M, N, batch, K, kernel, swizzle, direction, split

struct TuningRow {
    int32_t column[kTuningRowColumns] = {};
    // -1 when the first eight columns are 32-bit integers; else the first of
    // them that is not one, or kTuningRowColumns when the row is shorter.
    int8_t bad = -1;
};

// Rows are kept in blocks: a run of a million grows without being copied.
using TuningRowRun = std::deque<TuningRow>;

struct LiftedRows {
    // The text for the YAML parser: each run of lifted rows stands there as one
    // item of its problem map, tagged kRowRunTag, whose value is the run's index.
    std::string text;
    std::vector<TuningRowRun> runs;
    // The file names kRowRunTag itself: its lifted text is not to be trusted,
    // and the file must be read as it stands.
    bool namesTag = false;
};

inline constexpr std::string_view kRowRunTag = "!zqblaslt-rows";

// Lifts the runs of plain rows that are items of a "ProblemMap:" sequence from
// a text given line by line, so that a file is read in pieces.
class PlainRowLifter {
public:
    // One line with its "\n" (the last line of a text may lack it).
    void line(std::string_view whole);
    const LiftedRows& lifted() const { return out_; }
    LiftedRows take() { return std::move(out_); }

private:
    static constexpr size_t kNone = std::string_view::npos;
    LiftedRows out_;
    size_t keyIndent_ = kNone;   // inside a problem map whose key stands at this indentation
    size_t itemIndent_ = kNone;  // its items' indentation, once the first is seen
    bool inRun_ = false;         // the last line was a lifted row
};

}  // namespace Kernsel
