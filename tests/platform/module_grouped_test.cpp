// The grouped GEMM kernels of the module file: which names resolve, the record
// size each takes, and what a launch computes per group (checked against a
// double loop).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "module_gemm_support.h"
#include "zq_grouped_kernel_name.h"
#include "zq_grouped_record.h"

namespace {

using gemmtest::DeviceBuffer;
using gemmtest::kernel;

// Checks the grouped kernels in three steps: which names resolve and which record size each
// accepts, whether a name's fields survive composing and parsing, and whether a launch computes
// the right numbers. The first step crosses the configuration tables with the type tags and
// launches all-zero records, so that only the size matters. The last step gives each group its own
// A, B and C buffers, uploads arrays of their addresses for the record to point at, and compares
// each C bit by bit with a host loop.
const char* const kConfigs10[] = {
    "nn_256x32x128_4m1n8k_256t",     "nn_256x256x64_2m1n4k_512t",         "nn_128x32x128_8m1n8k_256t",
    "tn_128x64x256_2m1n8k_256t",     "tn_128x128x128_4m1n8k_256t_4stage", "tn_256x256x64_2m1n8k_512t",
    "nt_256x192x32_4m4n1k_256t",     "nt_128x128x128_8m8n1k_256t_8stage", "nt_128x128x64_2m8n1k_256t",
};
// These configurations take a single digit after the b and a record 16 bytes longer than those in
// the table above, which take two digits.
const char* const kConfigs15[] = {
    "nn_128x64x256_8m1n8k_256t_stage4_q200",  "nn_256x128x128_8m1n8k_512t_stage4_q200",
    "nn_256x256x128_8m1n8k_512t_stage4_q200", "tn_128x64x256_4m1n8k_256t_stage4_q200",
    "tn_256x128x128_4m1n8k_512t_stage4_q200", "tn_256x256x128_4m1n8k_512t_stage4_q200",
    "nt_128x64x256_8m8n1k_256t_stage4_q200",  "nt_256x128x128_8m4n1k_512t_stage8_q200",
    "nt_256x256x128_8m8n1k_512t_stage8_q200",
};
const char* const kTags[] = {"fp16_fp16_fp16", "fp16_fp16_fp32", "fp16_fp32_fp32", "bf16_bf16_fp32",
                             "bf16_fp32_fp32"};

// The form carries its own leading underscore: "_0_0" ends the name in "_b_0_0", and "_0" ends it
// in "_b_0".
std::string name(const std::string& config, const std::string& tags, const std::string& form) {
    return "zqblas__Zqk_b16gemm_" + config + "_group_" + tags + "_b" + form;
}

// One record size per name: the form and the scalar type decide it.
bool launchesWith(const std::string& n, size_t bytes) {
    std::vector<uint8_t> args(bytes, 0);  // m = 0: nothing to compute
    // The launch result is kept rather than asserted, so a refused size becomes a plain false that
    // the caller can expect.
    const zqError_t e = gemmtest::launch(kernel(n), 1, args);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    return e == zqSuccess;
}

TEST(GroupedModuleKernels, EveryCandidateNameResolvesWithItsRecordSize) {
    for (const char* tags : kTags) {
        // Only this tag set has half scalars. Alpha and beta then take 4 bytes instead of 8, which
        // is the difference between 1164 and 1168, and between 1180 and 1184.
        const bool half = std::string(tags) == "fp16_fp16_fp16";
        for (const char* config : kConfigs10)
            for (const char* digit : {"_0_0", "_1_0"}) {
                const std::string n = name(config, tags, digit);
                ASSERT_NE(kernel(n), nullptr) << n;
                EXPECT_TRUE(launchesWith(n, half ? 1164 : 1168)) << n;
            }
        for (const char* config : kConfigs15) {
            const std::string n = name(config, tags, "_0");
            ASSERT_NE(kernel(n), nullptr) << n;
            EXPECT_TRUE(launchesWith(n, half ? 1180 : 1184)) << n;
            // The shorter record of the two-digit form must be refused here, so the size check
            // really depends on the name's form.
            EXPECT_FALSE(launchesWith(n, half ? 1164 : 1168)) << n;
        }
    }
    // Each of these departs from the accepted pattern in some part, such as the tags, the digits,
    // the op letters or a missing size, and must give no kernel instead of a near match.
    for (const char* bad : {"zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_group_fp32_fp32_fp32_b_0_0",
                            "zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_group_fp16_fp16_fp16_b_2_0",
                            "zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_group_fp16_fp16_fp16_b",
                            "zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_group_fp16_fp16_fp16_b_0_0_0",
                            "zqblas__Zqk_b16gemm_nc_256x32x128_4m1n8k_256t_group_fp16_fp16_fp16_b_0_0",
                            "zqblas__Zqk_b16gemm_nn_256xx128_4m1n8k_256t_group_fp16_fp16_fp16_b_0_0",
                            "zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_2stage_group_fp16_fp16_fp16_b_0",
                            "zqblas__Zqk_b16gemm_nn_128x64x256_8m1n8k_256t_stage4_q200"})
        EXPECT_EQ(kernel(bad), nullptr) << bad;
}

// Fields composed into a grouped name parse back to the same fields, for each
// record form and any base; texts that break the form do not parse.
TEST(GroupedModuleKernels, NameContractRoundTrip) {
    using zqname::GroupedKernelName;
    const zqname::TypeTags half{"fp16", "fp16", "fp16"}, mixed{"bf16", "fp32", "fp32"};
    // The rows cover three settings of the two flags; both true at once does not occur. The fourth
    // base already ends like a full grouped name, so parsing has to split at the last group mark,
    // and the fifth has an empty base.
    const GroupedKernelName fields[] = {
        {"Zqk_b16gemm_nn_256x32x128_4m1n8k_256t", half, false, false},
        {"Zqk_b16gemm_tn_128x64x256_2m1n8k_256t", mixed, false, true},
        {"Zqk_b16gemm_nt_256x128x128_8m4n1k_512t_stage8_q200", mixed, true, false},
        {"x_group_fp16_fp16_fp16_b_0", half, true, false},  // a base that looks like a name
        {"", {"a", "c", "default"}, false, true},
    };
    for (const GroupedKernelName& f : fields) {
        const std::string text = f.compose();
        const auto parsed = GroupedKernelName::parse(text);
        // Must stop the test on failure, as the next line dereferences the result.
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_TRUE(*parsed == f) << text;
    }
    for (const char* broken : {"zqblas_x_group_fp16_fp16_fp16_b_0",        // prefix
                               "zqblas__x_grp_fp16_fp16_fp16_b_0",         // group mark
                               "zqblas__x_group_fp16_fp16_b_0",            // two tags
                               "zqblas__x_group_fp16__fp16_b_0_0",         // an empty tag
                               "zqblas__x_group_fp16_fp16_fp16_sb_0",      // storage form
                               "zqblas__x_group_fp16_fp16_fp16_b_2_0",     // beta digit
                               "zqblas__x_group_fp16_fp16_fp16_b_0_1",     // last digit
                               "zqblas__x_group_fp16_fp16_fp16_b"})
        EXPECT_FALSE(GroupedKernelName::parse(broken).has_value()) << broken;
}

// Half matrices, float scalars: per group C = alpha op(A) op(B) + beta C over
// m x n_g with the group's own varying size, against a double loop.
struct Problem {
    // The matrices are the host copies of what was uploaded. c keeps the contents from before the
    // launch, needed both for the beta term and for the check of untouched elements.
    int n, k;
    std::vector<__half> a, b;
    std::vector<__half> c;
};

double h2d(__half v) { return zq::half_to_float(v); }

TEST(GroupedModuleKernels, EachGroupWithItsOwnExtent) {
    struct Case {
        const char* ops;
        bool varyK;
        float beta;
        bool nanInC;
    };
    // The leading dimensions of A and B exceed 12, the largest row count either needs, and ldc = 7
    // leaves two padding rows below the m = 5 rows of C.
    const int m = 5, lda = 13, ldb = 14, ldc = 7, fixed = 6;
    // Both zero betas, -0.0f included, are paired with NaN in C: the kernel must treat them as
    // zero and not read C, since 0 * NaN would be NaN.
    for (const Case& cs : {Case{"nn", false, 0.75f, false}, Case{"tn", false, -0.0f, true},
                           Case{"nt", true, 0.0f, true}, Case{"nt", true, 2.0f, false}}) {
        SCOPED_TRACE(cs.ops);
        const bool ta = cs.ops[0] == 't', tb = cs.ops[1] == 't';
        // What varies is n under nn and tn, and k under nt.
        const std::vector<int> extents = {3, 0, 8, 1};  // a zero extent: nothing written (n) or beta C (k)
        std::vector<std::unique_ptr<DeviceBuffer>> mats;
        std::vector<const void*> A, B;
        std::vector<void*> C;
        std::vector<Problem> ps;
        unsigned seed = 7;
        // Yields multiples of 1/8 from -1 to 1, all exact in half: a remainder of 3 gives (3 - 8)
        // / 8 = -0.625. The seed restarts for each case, and the unsigned arithmetic wraps by
        // definition.
        auto fill = [&](size_t count, bool nan) {
            std::vector<__half> v(count);
            for (auto& x : v) {
                seed = seed * 1103515245u + 12345u;
                x = zq::float_to_half(nan ? std::numeric_limits<float>::quiet_NaN()
                                          : float(int((seed >> 16) % 17) - 8) / 8.0f);
            }
            return v;
        };
        auto upload = [&](const std::vector<__half>& v) {
            std::vector<uint8_t> bytes(v.size() * 2);
            std::memcpy(bytes.data(), v.data(), bytes.size());
            // The list owns the device memory until the end of the case. Uploading A, B and C in
            // this order for each group is what the index 3 * g + 2 relies on when results are
            // read back.
            mats.push_back(std::make_unique<DeviceBuffer>(bytes));
            return mats.back()->get();
        };
        for (int e : extents) {
            // For the extent 8 this gives n = 8, k = 12 under nn, but n = 6, k = 8 under nt.
            Problem p{cs.varyK ? fixed : e, cs.varyK ? e : 12, {}, {}, {}};
            // Twelve columns are enough for the largest case, so each group's buffer has the same
            // size whatever its extent.
            p.a = fill(size_t(lda) * 12, false);
            p.b = fill(size_t(ldb) * 12, false);
            p.c = fill(size_t(ldc) * 12, cs.nanInC);
            A.push_back(upload(p.a));
            B.push_back(upload(p.b));
            C.push_back(upload(p.c));
            ps.push_back(std::move(p));
        }
        // Copies a list of device addresses into device memory. The returned buffers must outlive
        // the launch, as the record points to them.
        auto pointers = [&](const auto& v) {
            std::vector<uint8_t> bytes(v.size() * sizeof(void*));
            std::memcpy(bytes.data(), v.data(), bytes.size());
            return std::make_unique<DeviceBuffer>(bytes);
        };
        auto Ap = pointers(A), Bp = pointers(B), Cp = pointers(C);

        // The dimension that varies is set to 999 in the record, so a kernel that used it instead
        // of the group's extent would compute far too much.
        zqrec::GroupedGemmRecord<float> r;
        r.gemm.head.A = Ap->get();
        r.gemm.head.B = Bp->get();
        r.gemm.head.m = m;
        r.gemm.head.n = cs.varyK ? fixed : 999;  // the extents, not N, size n under nn and tn
        r.gemm.head.k = cs.varyK ? 999 : 12;
        r.gemm.head.lda = lda;
        r.gemm.head.ldb = ldb;
        r.gemm.head.C = Cp->get();
        // C and D name the same array of pointers, so each group is updated in place.
        r.gemm.head.D = Cp->get();
        r.gemm.head.ldc = ldc;
        r.gemm.head.ldd = ldc;
        r.gemm.alpha = 1.5f;
        r.gemm.beta = cs.beta;
        for (size_t g = 0; g < extents.size(); ++g) r.extents[g] = extents[g];
        r.extents[extents.size()] = 50;  // beyond grid z: never read
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        // The name has the same beta digit for all four cases, so a zero beta has to be recognized
        // from the record's value.
        const std::string n = std::string("zqblas__Zqk_b16gemm_") + cs.ops +
                              "_128x32x128_8m1n8k_256t_group_fp16_fp16_fp32_b_1_0";
        ASSERT_EQ(gemmtest::launch(kernel(n), unsigned(extents.size()), bytes), zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);

        for (size_t g = 0; g < ps.size(); ++g) {
            const Problem& p = ps[g];
            // For group 2 this is entry 8, the C matrix uploaded third for that group.
            const std::vector<uint8_t> raw = mats[3 * g + 2]->download();
            std::vector<__half> got(p.c.size());
            std::memcpy(got.data(), raw.data(), raw.size());
            // Walks the whole buffer, 12 columns of 7 elements, and not just the product, so
            // writes into padding rows or columns past n are found. A group with n = 0 must come
            // back unchanged.
            for (int j = 0; j < 12; ++j)
                for (int i = 0; i < ldc; ++i) {
                    const size_t at = size_t(i) + size_t(j) * ldc;
                    if (i >= m || j >= p.n) {  // outside the product: untouched
                        // Bits are compared because a NaN left in place would not equal itself as
                        // a number.
                        EXPECT_EQ(got[at].bits, p.c[at].bits) << g << " " << i << " " << j;
                        continue;
                    }
                    double sum = 0;
                    // With k = 0 the sum stays zero and the expected value is beta * C, or plain
                    // zero when beta is zero.
                    for (int q = 0; q < p.k; ++q) {
                        const double x = ta ? h2d(p.a[q + i * lda]) : h2d(p.a[i + q * lda]);
                        const double y = tb ? h2d(p.b[j + q * ldb]) : h2d(p.b[q + j * ldb]);
                        sum += x * y;
                    }
                    double want = 1.5 * sum;
                    // Skipped for both zeros, since -0.0f compares equal to 0.0f; otherwise the
                    // NaN in C would enter the expected value.
                    if (cs.beta != 0.0f) want += double(cs.beta) * h2d(p.c[at]);
                    // Products of eighths are exact in float; one rounding into half.
                    EXPECT_EQ(got[at].bits, zq::float_to_half(float(want)).bits) << g << " " << i << " " << j;
                }
        }
    }
}

}  // namespace
