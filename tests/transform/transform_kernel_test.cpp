// The 48 transform kernels against the host model, bit for bit: every type
// pair and order triple on a batch of 70 x 65 matrices with padded leading
// dimensions, each transpose pair and a missing B; then extents under four,
// where a run cannot move back inside the matrix.
#include "transform/transform_test_support.h"

namespace {

using namespace tf;

struct TransformKernelTest : TransformTest {
    void expect_matches_model(const Problem& p)
    {
        SCOPED_TRACE(describe(p));
        Request r(p);
        ASSERT_EQ(r.run(handle, stream), ZQBLAS_STATUS_SUCCESS);
        sync();
        const std::vector<uint32_t> got = r.c.download(), want = r.expected();
        size_t wrong = 0;
        for (size_t k = 0; k < got.size() && wrong < 5; ++k)
            if (got[k] != want[k]) {
                ADD_FAILURE() << "element " << k << ": got 0x" << std::hex << got[k] << ", want 0x" << want[k];
                ++wrong;
            }
    }
};

TEST_F(TransformKernelTest, EveryKeyMatchesTheHostModelBitForBit)
{
    struct Variant {
        bool transA, transB, withB;
    };
    const Variant variants[] = {{false, false, true}, {true, false, true}, {false, true, true}, {true, true, true},
                                {true, false, false}};
    for (const TypePair& types : kTypePairs)
        for (int orders = 0; orders < 8; ++orders)
            for (const Variant& v : variants) {
                Problem p;
                p.types = types;
                p.rowA = orders & 4;
                p.rowB = orders & 2;
                p.rowC = orders & 1;
                p.transA = v.transA;
                p.transB = v.transB;
                p.withB = v.withB;
                expect_matches_model(p);
            }
}

// With an extent under four along C's storage direction the only run starts
// at the first element and would move back before it; every buffer is sized
// exactly, so a read outside shows under the address sanitizer.
TEST_F(TransformKernelTest, ExtentsUnderFourReadAndWriteOnlyTheMatrices)
{
    for (const TypePair& types : {kTypePairs[0], kTypePairs[1], kTypePairs[4]})
        for (uint32_t rows : {1u, 2u, 3u, 5u})
            for (uint32_t cols : {1u, 2u, 3u})
                for (int orders = 0; orders < 8; ++orders)
                    for (bool trans : {false, true}) {
                        Problem p;
                        p.types = types;
                        p.rows = rows;
                        p.cols = cols;
                        p.pad = 0;
                        p.rowA = orders & 4;
                        p.rowB = orders & 2;
                        p.rowC = orders & 1;
                        p.transA = trans;
                        p.transB = !trans;
                        expect_matches_model(p);
                    }
}

}  // namespace
