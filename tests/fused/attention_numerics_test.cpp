// Attention results against the double reference: flash attention, the packed
// forward over its eight kernels and the packed backward in its three modes.
// Inputs are values i / 256, exact in half and bfloat16. Tolerances: the
// kernels compute the scores and the softmax in float (relative error of a few
// 2^-24 per term, over at most a few hundred terms of magnitude <= 1, so well
// under 1e-4 of the largest magnitude) and round each output once (half an
// ulp: 2^-11 relative for half, 2^-8 for bfloat16).
#include <zqblasLt.h>

#include <algorithm>
#include <cmath>

#include "attention_reference.h"
#include "fused_test_support.h"

namespace {

using attnref::Mat;
using fusedtest::DeviceArray;
using fusedtest::EnvVar;

// A tensor of 16-bit elements at the given strides; the elements that no index
// reaches hold a NaN, so a kernel that reads them spoils its result.
struct Strided {
    bool bf16;
    int64_t n0, n1, n2, dim, s0, s1, s2;  // element (a, b, c, d) at a * s0 + b * s1 + c * s2 + d
    std::vector<uint16_t> bits;

    // With values the reachable elements are drawn in index order; with a null pointer the whole
    // tensor stays NaN, which is how output buffers are prepared. The strides must be nonnegative
    // here; a test that wants negative ones passes them to the kernel itself.
    Strided(bool bf16_, int64_t n0_, int64_t n1_, int64_t n2_, int64_t dim_, int64_t s0_, int64_t s1_, int64_t s2_,
            fusedtest::Values* values)
        : bf16(bf16_), n0(n0_), n1(n1_), n2(n2_), dim(dim_), s0(s0_), s1(s1_), s2(s2_)
    {
        // The offset of the last row plus its dim elements, and eight more as a guard behind the
        // end. For strides 15160, 5048 and 72 with 2 x 3 x 70 rows of 64 this is 15160 + 10096 +
        // 4968 + 64 + 8 = 30296 elements.
        bits.assign(size_t((n0 - 1) * s0 + (n1 - 1) * s1 + (n2 - 1) * s2 + dim + 8), nan());
        for (int64_t a = 0; a < n0; ++a)
            for (int64_t b = 0; b < n1; ++b)
                for (int64_t c = 0; c < n2; ++c)
                    for (int64_t d = 0; d < dim; ++d)
                        bits[size_t(a * s0 + b * s1 + c * s2 + d)] = values ? encode(values->next()) : nan();
    }
    uint16_t nan() const { return bf16 ? 0x7FC0 : 0x7E00; }
    uint16_t encode(double x) const { return bf16 ? fusedtest::bf16_of(x) : fusedtest::half_of(x); }
    double decode(uint16_t b) const { return bf16 ? fusedtest::from_bf16(b) : fusedtest::from_half(b); }
    // Offset of the first element of a row; callers add the column themselves.
    size_t at(int64_t a, int64_t b, int64_t c) const { return size_t(a * s0 + b * s1 + c * s2); }
    // Rows [c0, c0 + count) of (a, b).
    Mat rows(int64_t a, int64_t b, int64_t c0, int64_t count) const
    {
        // Decoded from the stored 16-bit values, so the reference works on the same numbers as the
        // kernel and rounding of the inputs cannot show up as a difference.
        Mat m(static_cast<size_t>(count), std::vector<double>(static_cast<size_t>(dim)));
        for (int64_t c = 0; c < count; ++c)
            for (int64_t d = 0; d < dim; ++d)
                m[size_t(c)][size_t(d)] = decode(bits[at(a, b, c0 + c) + size_t(d)]);
        return m;
    }
    // Packed rows [first, first + count) of one head, for tensors viewed as (1, row, head).
    Mat packed(int64_t head, int64_t first, int64_t count) const
    {
        // In the (1, row, head) view consecutive rows of one head are s1 apart, while rows() steps
        // by s2, which is the head stride here. So the rows are gathered one at a time.
        Mat m;
        for (int64_t r = 0; r < count; ++r)
            m.push_back(rows(0, first + r, head, 1)[0]);
        return m;
    }
    double ulp_share() const { return bf16 ? std::ldexp(1.0, -8) : std::ldexp(1.0, -11); }
};

// Gives 0 for an empty matrix. A NaN element is passed over, because std::max keeps its first
// argument when the comparison is false.
double max_abs(const Mat& m)
{
    double x = 0;
    for (const auto& row : m)
        for (double v : row)
            x = std::max(x, std::fabs(v));
    return x;
}

// Rows of a result tensor against the reference rows.
void expect_rows(const Strided& t, const std::vector<uint16_t>& got, int64_t a, int64_t b, int64_t c0,
                 const Mat& want, double absolute, const std::string& what)
{
    // want holds the rows in the order in which they lie in the tensor, starting at c0, so a
    // caller whose output is stored backwards must reverse them first. A failed assertion leaves
    // only this helper; the caller's loops go on.
    for (size_t c = 0; c < want.size(); ++c)
        for (size_t d = 0; d < want[c].size(); ++d) {
            const double value = t.decode(got[t.at(a, b, c0 + int64_t(c)) + d]);
            // The allowance is rounding plus computation: for 0.5 in half it is 0.5 * 2^-11 +
            // 1e-4, about 3.4e-4. A NaN from an unwritten output element fails, since its
            // difference is within no bound.
            ASSERT_NEAR(value, want[c][d], std::fabs(want[c][d]) * t.ulp_share() + absolute)
                << what << " row " << c << " column " << d;
        }
}

// Padded strides, and O written upward in memory (negative row, head and
// batch strides from the pointer to its last element's row).
TEST(FlashNumerics, MatchesDoubleAttentionWithPaddedAndNegativeStrides)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    for (int seq_k : {77, 100})
        for (bool upward : {false, true}) {
            const int batch = 2, heads = 3, seq_q = 70;
            const std::string what = "seq_k " + std::to_string(seq_k) + (upward ? ", O upward" : "");
            fusedtest::Values values(seq_k);
            // (batch, head, row): batch stride, head stride, padded row stride.
            Strided q(false, batch, heads, seq_q, 64, 3 * 70 * 72 + 40, 70 * 72 + 8, 72, &values);
            // The strides leave room for 100 rows per head for both key counts. With seq_k = 77
            // rows 77..99 are NaN, so a kernel that runs past the last key spoils its scores. The
            // value tensor is laid out the same way, with a padded row stride.
            Strided k(false, batch, heads, seq_k, 64, 3 * 100 * 64, 100 * 64, 64, &values);
            Strided v(false, batch, heads, seq_k, 64, 3 * 100 * 80 + 8, 100 * 80, 80, &values);
            // Filled with NaN: each row of 64 results is followed by four padding elements, which
            // the last loop of this test checks.
            Strided o(false, batch, heads, seq_q, 64, 3 * 70 * 68, 70 * 68, 68, nullptr);
            DeviceArray<uint16_t> dq(q.bits), dk(k.bits), dv(v.bits), dout(o.bits);
            auto h16 = [](const DeviceArray<uint16_t>& a) { return reinterpret_cast<__half*>(a.get()); };
            // Upward: element (b, h, r) of the result is stored where o has (1 - b, 2 - h, 69 - r).
            const int sign = upward ? -1 : 1;
            // Negative strides need a pointer to the first element of the last row of the last
            // head and batch, o.at(1, 2, 69). Index (0, 0, 0) is then written there and larger
            // indices go down in memory, ending at the start of the buffer.
            __half* O = upward ? h16(dout) + o.at(batch - 1, heads - 1, seq_q - 1) : h16(dout);
            ASSERT_EQ(flashattention(handle, h16(dq), h16(dk), h16(dv), batch, heads, seq_q, 64, int(q.s0), int(q.s1),
                                     int(q.s2), seq_k, 64, int(k.s0), int(k.s1), int(k.s2), seq_k, 64, int(v.s0),
                                     int(v.s1), int(v.s2), O, seq_q, 64, sign * int(o.s0), sign * int(o.s1),
                                     sign * int(o.s2), zqblasLayOut_t{}),
                      ZQBLAS_STATUS_SUCCESS)
                << what;
            const auto& got = dout.download();
            for (int b = 0; b < batch; ++b)
                for (int h = 0; h < heads; ++h) {
                    Mat out;
                    std::vector<double> lse;
                    // The scale 0.125 is 1 / sqrt(64), for the head dimension of 64.
                    attnref::forward(q.rows(b, h, 0, seq_q), k.rows(b, h, 0, seq_k), v.rows(b, h, 0, seq_k), 0.125,
                                     {}, out, lse);
                    // The rows of the upward result lie in memory in reverse, so the reference
                    // rows are turned round to match. Batch and head are mirrored in the call
                    // below: the result for batch 0, head 0 is looked up at (1, 2).
                    if (upward)
                        std::reverse(out.begin(), out.end());
                    expect_rows(o, got, upward ? batch - 1 - b : b, upward ? heads - 1 - h : h, 0, out, 1e-4, what);
                }
            // Padding of O is never written.
            std::vector<bool> used(got.size(), false);
            // Both directions fill the same set of elements and differ only in which result goes
            // where, so one map of used elements serves for both.
            for (int b = 0; b < batch; ++b)
                for (int h = 0; h < heads; ++h)
                    for (int r = 0; r < seq_q; ++r)
                        for (int d = 0; d < 64; ++d)
                            used[o.at(b, h, r) + size_t(d)] = true;
            for (size_t i = 0; i < got.size(); ++i) {
                if (!used[i]) {
                    ASSERT_EQ(got[i], 0x7E00) << what << ": padding element " << i;
                }
            }
        }
    zqblasLtDestroy(handle);
}

// A packed batch: sequences of unequal lengths, Lq != Lk, one sequence whose
// first rows see no key under the causal mask, three heads (ALiBi slopes of a
// head count that is not a power of two).
struct Packing {
    // Running totals: entries b and b + 1 bound sequence b. The query lengths are 5, 70, 70 and
    // the key lengths 9, 61, 130; max_q and max_k are the largest of them.
    std::vector<int> cu_q{0, 5, 75, 145}, cu_k{0, 9, 70, 200};
    int heads = 3, max_q = 70, max_k = 130;
    // The query and key tensors share one row count here, so it has to be the larger total, 200
    // and not 145.
    int64_t rows() const { return std::max(cu_q.back(), cu_k.back()); }
    attnref::Mask mask(int b, int h, bool causal, bool alibi) const
    {
        // The third member is keys minus queries, taken over full lengths: 4, -9 and 60. Under the
        // causal mask query i sees keys up to i plus this number, so in the middle sequence row 8
        // sees none and row 9 sees key 0.
        return {causal, alibi, int64_t(cu_k[b + 1] - cu_k[b]) - (cu_q[b + 1] - cu_q[b]),
                alibi ? attnref::slope(h, heads) : 0.0};
    }
};

// Output layouts: rows of all heads side by side (interleaved, padded), and
// head-major (row stride 128, every head's rows after the previous head's),
// with the longer sequences also cut to a max_seqlen_q below their length.
TEST(ForwardNumerics, EveryKernelMatchesDoubleAttentionAndLogSumExp)
{
    const Packing p;
    struct Layout {
        const char* what;
        int rs, hs, max_q;
    };
    // In the head-major layouts the head stride must span the 200 packed rows, 200 * 128 = 25600,
    // or the heads would overlap. The 64 extra in one of them puts a gap of NaN between heads.
    const Layout layouts[] = {
        {"interleaved", 3 * 128 + 8, 128, 70},
        {"head-major", 128, int(p.rows()) * 128 + 64, 70},
        {"head-major, sequences cut to 40 rows", 128, int(p.rows()) * 128, 40},
    };
    for (const auto& [layout, rs, hs, max_q] : layouts)
    for (int flags = 0; flags < 8; ++flags) {
        // The loop counter is read as three bits, so its eight values cover each combination once:
        // 5, for example, is bfloat16 with the causal mask and without ALiBi.
        const bool bf16 = flags & 4, alibi = flags & 2, causal = flags & 1;
        const std::string what = std::string(layout) + (bf16 ? " bf16" : " f16") + (alibi ? " alibi" : "") +
                                 (causal ? " causal" : "");
        fusedtest::Values values(100 + flags);
        // (1, row, head) views of the packed tensors.
        Strided q(bf16, 1, p.rows(), p.heads, 128, 0, rs, hs, &values);
        Strided k(bf16, 1, p.rows(), p.heads, 128, 0, rs, hs, &values);
        Strided v(bf16, 1, p.rows(), p.heads, 128, 0, rs, hs, &values);
        Strided o(bf16, 1, p.rows(), p.heads, 128, 0, rs, hs, nullptr);
        DeviceArray<uint16_t> dq(q.bits), dk(k.bits), dv(v.bits), dout(o.bits);
        DeviceArray<int> cu_q(p.cu_q), cu_k(p.cu_k);
        // One entry per sequence, head and row up to max_q, preset to -1 so that entries the
        // kernel should skip can be recognized afterwards.
        DeviceArray<float> aux(size_t(3 * p.heads * max_q), -1.0f);
        const float scale = float(1 / std::sqrt(128.0));
        ASSERT_EQ(zqBlasMhaFwdPackedVarlen(nullptr, cu_q.get(), cu_k.get(), dq.get(), dk.get(), dv.get(), dout.get(),
                                           aux.get(), max_q, p.max_k, 3, p.heads, 128, rs, rs, rs, rs, hs, hs, hs,
                                           hs, scale, bf16, false, causal, false, alibi),
                  ZQBLAS_STATUS_SUCCESS);
        const auto& got = dout.download();
        const auto& lse = aux.download();
        for (int b = 0; b < 3; ++b) {
            const int lq = p.cu_q[b + 1] - p.cu_q[b], lk = p.cu_k[b + 1] - p.cu_k[b];
            // A sequence longer than max_q is checked only over its first max_q rows: with max_q =
            // 40 the 70-row sequences give 40. The mask below still uses the full lengths, so the
            // cut does not move the causal boundary.
            const int rows = std::min(lq, max_q), keys = std::min(lk, p.max_k);
            for (int h = 0; h < p.heads; ++h) {
                Mat out;
                std::vector<double> want_lse;
                attnref::forward(q.packed(h, p.cu_q[b], rows), k.packed(h, p.cu_k[b], keys), v.packed(h, p.cu_k[b], keys),
                                 double(scale), p.mask(b, h, causal, alibi), out, want_lse);
                for (int r = 0; r < rows; ++r) {
                    for (int d = 0; d < 128; ++d) {
                        const double value = o.decode(got[o.at(0, p.cu_q[b] + r, h) + size_t(d)]);
                        ASSERT_NEAR(value, out[size_t(r)][size_t(d)],
                                    std::fabs(out[size_t(r)][size_t(d)]) * o.ulp_share() + 1e-4)
                            << what << " sequence " << b << " head " << h << " row " << r;
                    }
                    // The row stride is max_q and not the sequence length, so short sequences
                    // leave unused entries. With max_q = 70, sequence 1, head 2, row 3 is entry (3
                    // + 2) * 70 + 3 = 353.
                    const float l = lse[size_t((b * p.heads + h) * max_q + r)];
                    // A row that sees no key has no finite log-sum-exp. The reference may report
                    // it as an infinity of either sign, but the kernel must give exactly
                    // +infinity, and the near comparison could not judge infinities.
                    if (std::isinf(want_lse[size_t(r)]))
                        EXPECT_EQ(l, std::numeric_limits<float>::infinity()) << what << " row " << r;
                    else
                        EXPECT_NEAR(l, want_lse[size_t(r)], 1e-4) << what << " sequence " << b << " row " << r;
                }
                // Rows past the sequence keep their old log-sum-exp.
                for (int r = rows; r < max_q; ++r)
                    EXPECT_EQ(lse[size_t((b * p.heads + h) * max_q + r)], -1.0f);
            }
        }
        if (causal) {  // sequence 1 has 9 more queries than keys: its first 9 rows see nothing
            EXPECT_EQ(o.decode(got[o.at(0, p.cu_q[1] + 8, 0) + 5]), 0.0);
            // Row 9 sees only key 0, so its softmax weight is 1 and the output is that key's value
            // row.
            EXPECT_NE(o.decode(got[o.at(0, p.cu_q[1] + 9, 0) + 5]), 0.0);
        }
    }
}

// ---- backward

TEST(BackwardReference, GradientsMatchCentralDifferences)
{
    // A tiny problem with every feature: causal with keys ahead, ALiBi.
    fusedtest::Values values(7);
    auto fill = [&](size_t n, size_t d) {
        Mat m(n, std::vector<double>(d));
        for (auto& row : m)
            for (double& x : row)
                x = values.next();
        return m;
    };
    Mat q = fill(3, 4), k = fill(5, 4), v = fill(5, 4), dout = fill(3, 4);
    // The offset 2 is the 5 keys minus the 3 queries: row 0 sees keys 0..2 and row 2 sees all
    // five. Some key gradients therefore get no share from the earlier rows, which the differences
    // must confirm.
    const attnref::Mask mask{true, true, 2, 0.3};
    const double scale = 0.7;
    // The output weighted by dout and summed to one number. Its derivative by an input is what
    // backward() returns when given this dout. The lambda captures by reference, so it sees each
    // change made to q, k and v below.
    auto loss = [&] {
        Mat out;
        std::vector<double> lse;
        attnref::forward(q, k, v, scale, mask, out, lse);
        double sum = 0;
        for (size_t i = 0; i < out.size(); ++i)
            for (size_t d = 0; d < 4; ++d)
                sum += dout[i][d] * out[i][d];
        return sum;
    };
    Mat out;
    std::vector<double> lse;
    // backward() takes the log-sum-exp of the forward pass, which must come from the unchanged
    // inputs, so both run before any element is shifted.
    attnref::forward(q, k, v, scale, mask, out, lse);
    const attnref::Gradients g = attnref::backward(q, k, v, dout, lse, scale, mask);
    for (auto [tensor, grad] : {std::pair{&q, &g.dq}, {&k, &g.dk}, {&v, &g.dv}})
        for (size_t i = 0; i < tensor->size(); ++i)
            for (size_t d = 0; d < 4; ++d) {
                // For a central difference the truncation error falls with h squared, about 1e-12
                // here, and double rounding divided by h gives about 1e-10; both fit under the
                // bound of 1e-8. The element is restored from x and not by adding h back, so no
                // rounding is left behind for the next element.
                const double x = (*tensor)[i][d], h = 1e-6;
                (*tensor)[i][d] = x + h;
                const double up = loss();
                (*tensor)[i][d] = x - h;
                const double down = loss();
                (*tensor)[i][d] = x;
                EXPECT_NEAR((*grad)[i][d], (up - down) / (2 * h), 1e-8) << i << "," << d;
            }
}

// The two flags select the environment variables set for the run; with both false the accumulator
// holds doubles.
struct BackwardMode {
    const char* what;
    bool fixed, f32;
};

// Found by GoogleTest through the argument's namespace, so a failure shows the mode's name instead
// of the bytes of the struct.
void PrintTo(const BackwardMode& mode, std::ostream* os) { *os << mode.what; }

class BackwardNumerics : public ::testing::TestWithParam<BackwardMode> {};

// One backward call on a fixed packed batch; returns the outputs' bytes.
struct BackwardRun {
    // The member order matters: run() fills this by position, with the 16-bit gradients kept as
    // raw bits so that they can be compared exactly.
    std::vector<uint16_t> dq, dk, dv;
    std::vector<float> D;
    std::vector<uint8_t> accum;
};

TEST_P(BackwardNumerics, GradientsMatchTheDoubleReference)
{
    const BackwardMode mode = GetParam();
    // The guards must exist before the backward call, as they choose its mode, and they live until
    // the end of the test so that the repeated run of the fixed mode sees the same settings.
    EnvVar fixed("MHA_FIXED_ORDER", mode.fixed ? std::optional<std::string>("1") : std::nullopt);
    EnvVar f32("MHA_BWD_NO_ATOMIC_F64", mode.f32 ? std::optional<std::string>("1") : std::nullopt);
    EnvVar print("MHA_PRINT", std::nullopt);
    const std::vector<int> cu_q{0, 40, 170}, cu_k{0, 50, 180};
    const int heads = 3, max_q = 130, rows = 180, rs = 3 * 128 + 4, hs = 128;
    const float scale = float(1 / std::sqrt(128.0));
    // Tells how to read the accumulator: doubles only when neither variable is set, floats in the
    // fixed-order and float modes.
    const bool f64 = !mode.fixed && !mode.f32;
    for (int variant = 0; variant < 2; ++variant) {
        const bool causal = variant == 1, alibi = variant == 1;
        fusedtest::Values values(300 + variant);
        // k, v and dout start as copies of q to take over its strides and its NaN padding. The
        // loop below then overwrites their reachable elements with the next values of the
        // sequence, so the four tensors end up with different contents.
        Strided q(true, 1, rows, heads, 128, 0, rs, hs, &values), k = q, v = q, dout = q;
        for (Strided* t : {&k, &v, &dout})
            for (int64_t r = 0; r < rows; ++r)
                for (int h = 0; h < heads; ++h)
                    for (int d = 0; d < 128; ++d)
                        t->bits[t->at(0, r, h) + size_t(d)] = t->encode(values.next());
        // Despite its name this tensor holds NaN, not zeros. The three gradient outputs start from
        // it, so an element that the kernel fails to write fails its comparison.
        Strided zero(true, 1, rows, heads, 128, 0, rs, hs, nullptr);
        // The forward pass's log-sum-exp in double, as the float the kernel receives.
        std::vector<float> lse(size_t(2 * heads * max_q), 0.0f);
        // Keeps the log-sum-exp after rounding to float, one list per sequence and head. The
        // reference gradients use these values and not the exact doubles, so that rounding of this
        // input does not count as an error of the kernel.
        std::vector<std::vector<double>> lse_used(size_t(2 * heads));
        for (int b = 0; b < 2; ++b)
            for (int h = 0; h < heads; ++h) {
                const int lq = cu_q[b + 1] - cu_q[b], lk = cu_k[b + 1] - cu_k[b];
                const attnref::Mask m{causal, alibi, lk - lq, alibi ? attnref::slope(h, heads) : 0.0};
                Mat out;
                std::vector<double> l;
                attnref::forward(q.packed(h, cu_q[b], lq), k.packed(h, cu_k[b], lk), v.packed(h, cu_k[b], lk),
                                 double(scale), m, out, l);
                for (int r = 0; r < lq; ++r) {
                    lse[size_t((b * heads + h) * max_q + r)] = float(l[size_t(r)]);
                    lse_used[size_t(b * heads + h)].push_back(double(float(l[size_t(r)])));
                }
            }

        // Each call uploads fresh inputs and refills the outputs, so a second run starts from the
        // same state and nothing left by the first can make the two agree.
        auto run = [&] {
            DeviceArray<uint16_t> dq_in(q.bits), dk_in(k.bits), dv_in(v.bits), do_in(dout.bits);
            DeviceArray<uint16_t> dk_out(zero.bits), dv_out(zero.bits), dq_out(zero.bits);
            DeviceArray<float> lse_in(lse), d_out(lse.size(), -7.0f);
            // Sized for eight bytes per element in each mode, 180 * 3 * 128 * 8 = 552960 bytes;
            // the modes with float sums are read from four bytes per element at the front.
            DeviceArray<uint8_t> accum(size_t(rows) * heads * 128 * 8, 0xEE);
            DeviceArray<int> cq(cu_q), ck(cu_k);
            EXPECT_EQ(zqBlasMhaBwdPackedVarlen(nullptr, cq.get(), ck.get(), dq_in.get(), dk_in.get(), dv_in.get(),
                                               do_in.get(), do_in.get(), lse_in.get(), accum.get(), dq_out.get(),
                                               dk_out.get(), dv_out.get(), d_out.get(), rows, max_q, max_q, 2, heads,
                                               128, 0, 0, rs, rs, rs, hs, hs, hs, scale, true, false, causal, false,
                                               alibi),
                      ZQBLAS_STATUS_SUCCESS);
            return BackwardRun{dq_out.download(), dk_out.download(), dv_out.download(), d_out.download(),
                               accum.download()};
        };
        const BackwardRun got = run();
        const std::string what = std::string(mode.what) + (causal ? " causal alibi" : "");
        for (int b = 0; b < 2; ++b)
            for (int h = 0; h < heads; ++h) {
                const int lq = cu_q[b + 1] - cu_q[b], lk = cu_k[b + 1] - cu_k[b];
                const attnref::Mask m{causal, alibi, lk - lq, alibi ? attnref::slope(h, heads) : 0.0};
                const attnref::Gradients g =
                    attnref::backward(q.packed(h, cu_q[b], lq), k.packed(h, cu_k[b], lk), v.packed(h, cu_k[b], lk),
                                      dout.packed(h, cu_q[b], lq), lse_used[size_t(b * heads + h)], double(scale), m);
                // The gradients are sums of terms with mixed signs, so a small element may carry
                // an error that belongs to much larger terms. The tolerances are therefore scaled
                // by the largest element of the same head's gradient.
                const double dq_max = max_abs(g.dq), dk_max = max_abs(g.dk), dv_max = max_abs(g.dv);
                for (int r = 0; r < lq; ++r) {
                    ASSERT_NEAR(got.D[size_t((b * heads + h) * max_q + r)], g.D[size_t(r)], 1e-4) << what;
                    for (int d = 0; d < 128; ++d) {
                        const double want = g.dq[size_t(r)][size_t(d)];
                        // The accumulator is dense, without the four padding elements per row that
                        // the tensors have: packed row 41, head 2, column 5 is element 41 * 384 +
                        // 256 + 5 = 16005.
                        const size_t element = size_t(cu_q[b] + r) * heads * 128 + size_t(h) * 128 + size_t(d);
                        double sum;
                        if (f64) {
                            // Copied bytewise because the buffer is a vector of bytes, and reading
                            // it through a double pointer would break the aliasing rules.
                            std::memcpy(&sum, got.accum.data() + 8 * element, 8);
                        } else {
                            float s;
                            std::memcpy(&s, got.accum.data() + 4 * element, 4);
                            sum = s;
                        }
                        // The accumulator holds the dQ sum before the scale is applied. Checking
                        // it apart from the 16-bit output tells an error in the sum from one in
                        // the final scaling or rounding.
                        ASSERT_NEAR(sum * double(scale), want, 1e-4 * dq_max) << what << " dQ sum row " << r;
                        ASSERT_NEAR(fusedtest::from_bf16(got.dq[q.at(0, cu_q[b] + r, h) + size_t(d)]), want,
                                    std::fabs(want) * std::ldexp(1.0, -8) + 1e-4 * dq_max)
                            << what << " dQ row " << r;
                    }
                }
                for (int j = 0; j < lk; ++j)
                    for (int d = 0; d < 128; ++d) {
                        // dK and dV were given the same strides as k, so one offset serves for
                        // both outputs.
                        const size_t at = k.at(0, cu_k[b] + j, h) + size_t(d);
                        const double wk = g.dk[size_t(j)][size_t(d)], wv = g.dv[size_t(j)][size_t(d)];
                        ASSERT_NEAR(fusedtest::from_bf16(got.dk[at]), wk, std::fabs(wk) * std::ldexp(1.0, -8) + 1e-4 * dk_max)
                            << what << " dK sequence " << b << " head " << h << " key " << j;
                        ASSERT_NEAR(fusedtest::from_bf16(got.dv[at]), wv, std::fabs(wv) * std::ldexp(1.0, -8) + 1e-4 * dv_max)
                            << what << " dV sequence " << b << " head " << h << " key " << j;
                    }
            }
        // The tensors are compared as stored bits, so the NaN padding compares equal too. The
        // accumulator is compared over its whole length, including bytes that still hold the fill.
        if (mode.fixed) {  // the same inputs give the same bits
            const BackwardRun again = run();
            EXPECT_EQ(again.dq, got.dq);
            EXPECT_EQ(again.dk, got.dk);
            EXPECT_EQ(again.dv, got.dv);
            EXPECT_EQ(again.accum, got.accum);
        }
    }
}

// The last argument builds the test names from the flags, because GoogleTest accepts no spaces in
// names and the texts in what contain them.
INSTANTIATE_TEST_SUITE_P(Modes, BackwardNumerics,
                         ::testing::Values(BackwardMode{"double sums", false, false},
                                           BackwardMode{"float sums", false, true},
                                           BackwardMode{"fixed order", true, false}),
                         [](const auto& info) { return std::string(info.param.fixed ? "Fixed" : info.param.f32 ? "Float" : "Double"); });

}  // namespace
