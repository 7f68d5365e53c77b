/*
 * Reads the text of kernel list entries into KernelEntry values and turns such entries back into
 * kernel names. parseEntry picks one of four forms by the first word of the entry, checks the
 * spelling through the small pattern matcher scan, and stores the numbers in one fixed parameter
 * order whatever order the text has. kernelName later builds the name from the stored form,
 * configuration and split type, and checkEntry tests an entry against the type triple and
 * operations of its list. Code after an at.fail relies on that call not returning.
 */
#include "gemm_kernels.h"

#include <optional>
#include <string_view>

namespace kt {

namespace {

// Matches `text` against `pattern` whole: '#' takes a decimal number, '?' one
// character, anything else itself. The numbers and characters taken, in order.
std::optional<std::vector<std::string>> scan(std::string_view text, std::string_view pattern) {
    std::vector<std::string> taken;
    size_t t = 0;
    for (char c : pattern) {
        if (c == '#') {
            const size_t start = t;
            while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
            // A number needs at least one digit and no leading zero, so "0" and "16" match but
            // "016" does not; each number thus has a single spelling.
            if (t == start || (text[start] == '0' && t - start > 1)) return std::nullopt;
            taken.emplace_back(text.substr(start, t - start));
        } else if (c == '?') {
            if (t >= text.size()) return std::nullopt;
            taken.emplace_back(1, text[t++]);
        } else if (t >= text.size() || text[t++] != c) {
            return std::nullopt;
        }
    }
    // Text left over after the pattern is a mismatch, which is what keeps an unlisted stage suffix
    // from being ignored.
    if (t != text.size()) return std::nullopt;
    return taken;
}

// Meant for strings that scan took for a '#', which hold digits only.
int32_t num(const std::string& s) { return static_cast<int32_t>(std::stol(s)); }

// "<tm>x<tn>x<tk>_<am>m<an>n<ak>k_<bs>t" followed by one of `stages` (or
// nothing): the numbers in parameter order (bs, tm, tn, tk, am, an, ak).
std::optional<std::array<int32_t, 7>> readConfig(std::string_view config, std::initializer_list<const char*> stages) {
    // The stage is cut off before the rest is scanned, and the block size moves from last to
    // first: "8x4x64_4m2n1k_16t_4stage" gives {16, 8, 4, 64, 4, 2, 1}. The empty stage fits any
    // text, but scan then still refuses a suffix that remains.
    for (std::string_view stage : stages) {
        if (config.size() < stage.size() || config.substr(config.size() - stage.size()) != stage) continue;
        if (auto m = scan(config.substr(0, config.size() - stage.size()), "#x#x#_#m#n#k_#t"))
            return std::array<int32_t, 7>{num((*m)[6]), num((*m)[0]), num((*m)[1]), num((*m)[2]),
                                          num((*m)[3]), num((*m)[4]), num((*m)[5])};
    }
    return std::nullopt;
}

// The two forms spell their stages differently ("_4stage" here, "_stage4" for q200), so a suffixed
// configuration of one form does not read as the other.
const std::initializer_list<const char*> kTileStages = {"_4stage", "_8stage", ""};
const std::initializer_list<const char*> kQ200Stages = {"_stage4x2", "_stage9x1", "_stage4", "_stage6", "_stage8", ""};

// A built-in kernel name: width, operation letters, tile, threads, vector widths.
std::optional<std::vector<std::string>> readBuiltin(std::string_view name) {
    for (const char* width : {"b16_", "b32_"}) {
        if (name.substr(0, 4) != width) continue;
        auto m = scan(name.substr(4), "??_#x#x#_#t_#m#n#k_unalign_gemm");
        if (!m) return std::nullopt;
        // Skips the 'b' and takes the two digits, so the width lands at index 0 and all that scan
        // took shifts up by one.
        m->insert(m->begin(), std::string(width + 1, 2));
        return m;  // width, ops letters (2), tm, tn, tk, bs, am, an, ak
    }
    return std::nullopt;
}

std::array<int32_t, 7> readParams(const Line& at, const std::vector<std::string>& words, size_t first) {
    if (words.size() < first + 7) at.fail("an entry needs seven parameters (block size, tile M N K, align M N K)");
    std::array<int32_t, 7> p{};
    for (size_t i = 0; i < 7; ++i) p[i] = static_cast<int32_t>(toInt(at, words[first + i]));
    return p;
}

// The numbers in n are in readConfig's order, block size first; they land between the full flag
// and the split type.
void setNumbers(KernelEntry& e, int32_t full, const std::array<int32_t, 7>& n, int32_t split, int32_t language) {
    e.params = {full, n[0], n[1], n[2], n[3], n[4], n[5], n[6], split, language};
}

}  // namespace

// The leading form word keeps equal configuration texts of different forms apart. A q200 entry
// adds its tile K from the parameters, since these may differ from the numbers in its name. A full
// entry has no configuration text and is described by its numbers alone: "full 4x4" gives "full
// 4x4 bs256 k32".
std::string KernelEntry::configuration() const {
    switch (form) {
        case Form::tile: return "tile " + config;
        case Form::builtin: return "builtin " + config;
        case Form::q200: return "q200 " + config + " tk" + std::to_string(tileK());
        case Form::full: break;
    }
    return "full " + std::to_string(tileM()) + "x" + std::to_string(tileN()) + " bs" + std::to_string(blockSize()) +
           " k" + std::to_string(tileK());
}

// Several triples share a word (three give "hgemm"), so the word alone does not identify the
// triple. A triple outside the table throws.
std::string familyWord(const std::string& triple) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"fp32_fp32_fp32", "sgemm"},   {"fp32_fp32_tf32", "tf32gemm"}, {"fp64_fp64_fp64", "dgemm"},
        {"fp32c_fp32c_fp32", "cgemm"}, {"fp64c_fp64c_fp64", "zgemm"},  {"fp16_fp16_fp16", "hgemm"},
        {"fp16_fp16_fp32", "hgemm"},   {"fp16_fp32_fp32", "hgemm"},    {"bf16_bf16_fp32", "bf16gemm"},
        {"bf16_fp32_fp32", "bf16gemm"}, {"i8_i32_i32", "i8gemm"},      {"i8_fp32_fp32", "i8gemm"},
    };
    for (const auto& [t, w] : kWords)
        if (triple == t) return w;
    throw DataError("no family word for type triple " + triple);
}

KernelEntry parseEntry(const Line& at, const std::string& text, int split) {
    if (split != 0 && split != 2) at.fail("split-k type " + std::to_string(split) + " (0 or 2 expected)");
    // Without a colon, substr takes the whole text as words and the parameter list stays empty.
    const size_t colon = text.find(':');
    const std::vector<std::string> words = splitWords(text.substr(0, colon));
    const std::vector<std::string> params =
        colon == std::string::npos ? std::vector<std::string>{} : splitWords(text.substr(colon + 1));
    if (words.empty()) at.fail("empty kernel entry");
    KernelEntry e;
    if (words[0] == "full") {
        const auto tile = words.size() < 2 ? std::nullopt : scan(words[1], "#x#");
        if (!tile) at.fail("full entry without its tile: " + text);
        // Defaults for a full entry that names no block size or K; the words that override them
        // may come in either order.
        int32_t bs = 256, tk = 32;
        for (size_t i = 2; i < words.size(); ++i) {
            if (words[i] == "k64") tk = 64;
            else if (words[i].rfind("bs", 0) == 0) bs = static_cast<int32_t>(toInt(at, words[i].substr(2)));
            else at.fail("unknown word in a full entry: " + words[i]);
        }
        if (split != 0) at.fail("a full kernel has split-k type 0");
        e.form = Form::full;
        // The alignments are all 1, matching the fixed "1m1n1k" that kernelName writes for this
        // form.
        setNumbers(e, 1, {bs, num((*tile)[0]), num((*tile)[1]), tk, 1, 1, 1}, 0, 0);
    } else if (words[0] == "builtin") {
        const auto m = words.size() == 2 ? readBuiltin(words[1]) : std::nullopt;
        if (!m) at.fail("not a built-in kernel name: " + text);
        const auto& v = *m;
        // The '?' in the pattern takes any character, so the operation letters are checked here.
        if (v[1] + v[2] != "nn" && v[1] + v[2] != "nt" && v[1] + v[2] != "tn" && v[1] + v[2] != "tt")
            at.fail("not a built-in kernel name: " + text);
        e.form = Form::builtin;
        e.config = words[1];
        // The block size stands behind the tile in a built-in name, hence v[6] comes first.
        setNumbers(e, 0, {num(v[6]), num(v[3]), num(v[4]), num(v[5]), num(v[7]), num(v[8]), num(v[9])}, split, 1);
    } else if (words[0] == "q200" || words[0] == "name") {
        e.form = Form::q200;
        if (words.size() != 2) at.fail("malformed entry: " + text);
        if (words[0] == "name") {
            e.literal = words[1];
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (e.literal.size() < 2 || e.literal.front() != '"' || e.literal.back() != '"')
                at.fail("a literal name stands in quotes: " + text);
            e.literal = e.literal.substr(1, e.literal.size() - 2);
            const size_t model = e.literal.find("_q200_");
            // "gemm_", two operation letters and an underscore make the 8 characters skipped
            // below. The check that word + 8 does not pass model keeps the length given to substr
            // from wrapping around.
            const size_t word = e.literal.find("gemm_");
            if (e.literal.rfind("zqblas__Zqk_", 0) != 0 || model == std::string::npos || word == std::string::npos ||
                word + 8 > model)
                at.fail("not a q200 kernel name: " + e.literal);
            e.config = e.literal.substr(word + 8, model - word - 8);  // after "gemm_<ops>_"
        } else {
            e.config = words[1];
        }
        const std::array<int32_t, 7> p = readParams(at, params, 0);
        const bool differs = params.size() == 8 && params[7] == "differs";
        if (params.size() != 7 && !differs) at.fail("unexpected words after the parameters: " + text);
        // Must be readable even for an entry marked "differs", as the mark is itself checked
        // against these numbers.
        const auto numbers = readConfig(e.config, kQ200Stages);
        if (!numbers) at.fail("not a q200 middle part: " + e.config);
        // The parameters come from the row, never from the name; a row whose
        // numbers differ from its name says so.
        if ((*numbers != p) != differs)
            at.fail(differs ? "\"differs\" on an entry whose name reads back to its parameters"
                            : "name " + e.config + " does not read back to its parameters");
        setNumbers(e, 0, p, split, 0);
    } else {
        // This form has no keyword: its first word is the configuration itself, so it is tried
        // after all the keywords.
        const auto numbers = words.size() == 1 ? readConfig(words[0], kTileStages) : std::nullopt;
        if (!numbers) at.fail("not a tile configuration: " + text);
        e.form = Form::tile;
        e.config = words[0];
        setNumbers(e, 0, *numbers, split, 0);
    }
    return e;
}

std::string kernelName(const KernelEntry& e, const std::string& triple, const std::string& ops, bool useBeta) {
    const std::string word = familyWord(triple);
    const std::string beta = useBeta ? "1" : "0";
    const std::string split = std::to_string(e.splitType());
    switch (e.form) {
        case Form::tile:
            // A split kernel gets beta digit 0 whatever useBeta says: with useBeta set, split type
            // 0 ends in "_sb_1_0" and split type 2 in "_sb_0_2".
            return "zqblas__Zqk_" + word + "_" + ops + "_" + e.config + "_" + triple + "_sb_" +
                   (e.splitType() == 0 ? beta : "0") + "_" + split;
        case Form::full: {
            // Only these two families write the block size in the thread position; the others
            // write "xt". Tile K is not part of the name, so full entries that differ only in K
            // share one.
            const bool threads = word == "hgemm" || word == "bf16gemm";
            const std::string bs = std::to_string(e.blockSize());
            return "zqblas__Zqk_" + word + "_full_1m1n1k_" + (threads ? bs + "t" : "xt") + "_" + triple + "_sb_" + ops +
                   "_" + beta + "_" + bs + "_" + std::to_string(e.tileM()) + "x" + std::to_string(e.tileN()) + "_0";
        }
        case Form::builtin: return e.config;
        case Form::q200: break;
    }
    // Only dgemm names carry a beta digit in this form; for other families useBeta changes
    // nothing.
    const std::string betaPart = word == "dgemm" ? (e.splitType() == 0 && useBeta ? "1_" : "0_") : "";
    return "zqblas__Zqk_" + word + "_" + ops + "_" + e.config + "_q200_" + triple + "_sb_" + betaPart + split;
}

void checkEntry(const Line& at, const KernelEntry& e, const std::string& triple, const std::string& ops) {
    const std::string word = familyWord(triple);
    if (e.form == Form::builtin) {
        // Dereferenced below without a test, because parseEntry gives the builtin form only to
        // names that readBuiltin accepts. Code that builds such an entry in another way must keep
        // to that.
        const auto m = readBuiltin(e.config);
        // Families without built-in kernels get an empty width, which equals neither "16" nor
        // "32", so the comparison below refuses every built-in entry for them.
        const std::string width = word == "sgemm" || word == "tf32gemm" ? "32"
                                  : word == "hgemm" || word == "bf16gemm" ? "16"
                                                                          : "";
        if ((*m)[0] != width) at.fail(e.config + " is no built-in kernel of " + triple);
        if ((*m)[1] + (*m)[2] != ops) at.fail(e.config + " stands in a list of operations " + ops);
    }
    if (e.form == Form::tile && (word == "cgemm" || word == "zgemm")) at.fail("complex lists hold full kernels only");
}

}  // namespace kt
