// The door of the collectives: epilogue admission, the request's log line, the
// validation rules in their order, and the choice of the normal or fused road.
#include "comm/communication_fusion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <zq_runtime.h>

#include "comm/comm_drivers.h"
#include "common/log.h"
#include "common/status.h"
#include "context/matmul_desc.h"

namespace zqblaslt {

namespace {

// Counts of 3, 5, 6 and 7 are refused just like 0 or a negative count.
bool rank_count_supported(int r) { return r == 1 || r == 2 || r == 4 || r == 8; }

// Only the exact text "1" counts as on: an unset variable, an empty one, "01" and "true" all read
// as off. The environment is read at each call, not cached.
bool env_is_one(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// 1111, or the refusal of a rank count other than 1, 2, 4, 8 or of a rank index outside it.
int check_ranks(int ranks, int rank)
{
    // The count is tested first, so the index is compared only with a supported count: with 4
    // ranks, 0 to 3 pass.
    if (!rank_count_supported(ranks)) {
        ZQBLASLT_LOG(4, "Current only support rank_num=1, 2, 4, 8\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (rank < 0 || rank >= ranks) {
        ZQBLASLT_LOG(4, "Invalid rank_index for current rank_num.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    return kArgumentsValid;
}

}  // namespace

// Maps one of the descriptor's two field sets onto a common shape, so that the checks and drivers
// work on either collective. Only pointers are taken over; the lists stay the caller's. Any other
// comm gives a default group, which the validation refuses by comm_type before it looks at the
// group.
RankGroup rank_group(const _zqblaslt_impl_matmul_desc& d, int comm)
{
    // hostLists false keeps check_rank_group from reading the entries of these lists on the host;
    // only the list pointers, steps and scalars are checked.
    if (comm == 1)
        return RankGroup{.count = d.RS_rank_num,
                         .index = d.RS_rank_index,
                         .list = static_cast<void**>(d.RS_rank_array_C),
                         .listStep = d.RS_rank_array_C_step,
                         .barriers = static_cast<unsigned long**>(d.RS_rank_array_barrier),
                         .barrierStep = d.RS_rank_array_barrier_step,
                         .barrierOffset = d.RS_rank_array_barrier_offset,
                         .barrierValue = static_cast<unsigned long>(d.RS_barrier_value),
                         .hostLists = false};
    if (comm == 2)
        return RankGroup{.count = d.AG_rank_num,
                         .index = d.AG_rank_index,
                         .list = static_cast<void**>(d.AG_rank_array_B),
                         .listStep = d.AG_rank_array_B_step,
                         .barriers = static_cast<unsigned long**>(d.AG_rank_array_barrier),
                         .barrierStep = d.AG_rank_array_barrier_step,
                         .barrierOffset = d.AG_rank_array_barrier_offset,
                         .barrierValue = static_cast<unsigned long>(d.AG_barrier_value),
                         .hostLists = true};
    return RankGroup{};
}

// The scalar fields are checked before any list is read, because the walk over a list relies on a
// supported count and a step of at least 1.
int check_rank_group(const RankGroup& g)
{
    if (g.list == nullptr || g.barriers == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (const int checked = check_ranks(g.count, g.index); checked != kArgumentsValid)
        return checked;
    // A step below 1 gives ranks one entry (or one before the list); a negative
    // offset puts the words before the barrier area.
    if (g.listStep < 1 || g.barrierStep < 1 || g.barrierOffset < 0) {
        ZQBLASLT_LOG(4, "Invalid rank array step or barrier offset.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // Zeroed barrier words already hold 0: a call with value 0 would see every
    // peer arrived before any has, and read their data before it is there.
    if (g.barrierValue == 0) {
        ZQBLASLT_LOG(4, "barrier_value 0 is not supported: barrier words hold 0 before any call.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The all-gather's lists are host arrays, read here.
    if (g.hostLists) {
        // Reads entry r * step for each rank: a count of 4 with step 2 touches entries 0, 2, 4 and
        // 6, so the caller's array must reach that far.
        if (const int checked = check_rank_list(g.list, g.listStep, g.count); checked != kArgumentsValid)
            return checked;
        // The barrier list has a step of its own and may be laid out differently from the buffer
        // list.
        if (const int checked = check_rank_list(g.barriers, g.barrierStep, g.count); checked != kArgumentsValid)
            return checked;
    }
    return kArgumentsValid;
}

// The order of the tests decides which status a request with several faults gets. Nothing is
// enqueued here, so a refusal leaves the stream as it was. The descriptor must be present, since
// it is dereferenced without a test.
int zqblaslt_gemm_comm_fuse_valid_input(const CommRequest& r, const RankGroup& group)
{
    const GemmProblem& p = r.product;
    const zqblasOperation_t transa = p.opA, transb = p.opB;
    // The 64-bit sizes keep the products below from wrapping: 65536 x 65536 is 2^32, which would
    // become 0 in 32 bits and pass the size limit.
    const int64_t m = p.m, n = p.n, k = p.k;
    const tovaDataType_t Atype = p.A.type, Btype = p.B.type, Ctype = p.D.type;
    const _zqblaslt_impl_matmul_desc* desc = p.desc;
    if (r.handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    // All three types must agree, so half inputs with a bf16 output are refused although each type
    // is supported by itself.
    const bool allBf16 = Atype == R_16BF && Btype == R_16BF && Ctype == R_16BF;
    const bool allHalf = Atype == R_16F && Btype == R_16F && Ctype == R_16F;
    if (!allBf16 && !allHalf) {
        ZQBLASLT_LOG(4, "Input Atype, Btype, Ctype is not supported!\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (p.compute != ZQBLAS_COMPUTE_32F && p.compute != ZQBLAS_COMPUTE_32F_PEDANTIC) {
        ZQBLASLT_LOG(4, "Current only support computeType is ZQBLAS_COMPUTE_32F!\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (p.A.data == nullptr || p.B.data == nullptr || p.D.data == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    const int comm = desc->comm_type;
    // This must come before the list tests: an unknown type has an empty group, and would
    // otherwise be answered with the status for a missing list.
    if (comm != 1 && comm != 2)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The drivers compute one product: the other members of a batch would stay
    // unwritten while the call answered success.
    if (p.batchCount != 1) {
        ZQBLASLT_LOG(4, "gemm comm fusion only supports batch count 1.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (comm == 1) {
        // A conjugate transpose is refused too, although it equals a plain transpose for these
        // real types.
        if (transa != ZQBLAS_OP_T || transb != ZQBLAS_OP_N) {
            ZQBLASLT_LOG(4, "Current FuseRs only support TN mode.\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
    } else if (transb != ZQBLAS_OP_N || (transa != ZQBLAS_OP_T && transa != ZQBLAS_OP_N)) {
        ZQBLASLT_LOG(4, "Current FuseAg only support TN or NN mode.\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    // Reduce-scatter: the barrier list is dereferenced by the local reduce as
    // surely as the receive-buffer list is by the GEMMs. All-gather: both lists
    // are read on the host by the copies and the wait.
    if (group.list == nullptr || group.barriers == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (m < 0 || n < 0 || k < 0) {
        ZQBLASLT_LOG(4, "Invalid m/n/k to compute.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (k == 0) {
        ZQBLASLT_LOG(4, "Current not support k=0\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The leading dimension must cover the rows of A as stored: m for op N, k for op T. With m =
    // 64, k = 128 and op T, lda must be at least 128. The lower bound of 1 refuses a leading
    // dimension of 0 even when m is 0.
    const int64_t needA = std::max<int64_t>(1, transa == ZQBLAS_OP_N ? m : k);
    const int64_t needB = std::max<int64_t>(1, transb == ZQBLAS_OP_N ? k : n);
    if (p.A.ld < needA || p.B.ld < needB || p.D.ld < std::max<int64_t>(1, m)) {
        ZQBLASLT_LOG(4, "Invalid lda/ldb/ldc for input m, n, k\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // A null beta counts as zero. The value is read on the host as a float, which holds because
    // other compute types were refused above.
    if (p.beta != nullptr && *static_cast<const float*>(p.beta) != 0.0f) {
        ZQBLASLT_LOG(4, "Current only support beta is zero!\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    // An empty product ends here with 0, before the rank count, index, steps and barrier value are
    // looked at. The leading dimensions and beta have been checked by then.
    if (m == 0 || n == 0)
        return 0;
    const int ranks = group.count;
    if (const int checked = check_ranks(ranks, group.index); checked != kArgumentsValid)
        return checked;
    // Has to follow check_ranks, which rules out a division by zero. With 8 ranks, n = 16 gives
    // each rank 2 columns and n = 12 is refused.
    if (n % ranks != 0) {
        ZQBLASLT_LOG(4, "%s", "Current only support n % rank_num = 0\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The slice size and the kernels' element offsets are 32-bit.
    if (m * n >= (int64_t(1) << 31)) {
        ZQBLASLT_LOG(4, "Invalid m/n/k to compute.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The local reduce's own refusals, taken before anything is enqueued: a rank
    // that refused after its GEMMs would never signal, and its peers would wait
    // for it forever.
    if (comm == 1) {
        // With m equal to ldc the columns of C lie without gaps, so one rank's slice is a single
        // run of m * n / ranks elements.
        if (m != p.D.ld) {
            ZQBLASLT_LOG(4, "not support m != ldc.\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
        // The division is exact because n is a multiple of ranks. For 4 ranks and n = 8, m = 100
        // gives slices of 200 and passes; m = 6 gives 12 and is refused.
        if ((m * n / ranks) % 8 != 0) {
            ZQBLASLT_LOG(4, "not support (size_per_rank %% 8) != 0.\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
    } else if ((n / ranks) * p.B.ld > INT32_MAX) {
        // The copies count a rank's block of B in 32-bit elements.
        ZQBLASLT_LOG(4, "Invalid n / rank_num x ldb for the all gather copies.\n");
        // A block is n / ranks columns of ldb elements each: 65536 columns with ldb 32768 make
        // 2^31, one more than a 32-bit count holds.
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The null, count and index tests in there have already passed; what it adds here is the
    // steps, the barrier offset and value, and the entries of host lists.
    return check_rank_group(group);
}

// The door calls this before validation, so it has to cope with requests that are refused
// afterwards, such as null scalars or an unsupported compute type.
std::string zqblaslt_gemm_comm_fuse_log(const CommRequest& r, const RankGroup& group)
{
    const GemmProblem& p = r.product;
    const _zqblaslt_impl_matmul_desc* desc = p.desc;
    const zqblasComputeType_t computeType = p.compute;
    std::ostringstream s;
    s << desc->comm_type << ' ' << int(p.A.type) << ' ' << int(p.B.type) << ' ' << int(p.D.type) << ' '
      << int(computeType) << ' ' << int(p.opA) << ' ' << int(p.opB) << ' ' << p.m << ' ' << p.n << ' ' << p.k
      << ' ' << p.A.ld << ' ' << p.B.ld << ' ' << p.D.ld << ' ';
    // Reads the scalar on the host in the width of the compute type: float for the 32F types, half
    // for the 16F types let through below.
    const auto scalar = [&](const void* value) {
        if (value == nullptr) {
            s << "NULL ";
        } else if (computeType == ZQBLAS_COMPUTE_32F || computeType == ZQBLAS_COMPUTE_32F_PEDANTIC) {
            s << *static_cast<const float*>(value) << ' ';
        } else {
            s << zq::half_to_float(*static_cast<const __half*>(value)) << ' ';
        }
    };
    if (computeType == ZQBLAS_COMPUTE_32F || computeType == ZQBLAS_COMPUTE_32F_PEDANTIC ||
        computeType == ZQBLAS_COMPUTE_16F || computeType == ZQBLAS_COMPUTE_16F_PEDANTIC) {
        scalar(p.alpha);
        scalar(p.beta);
    } else {
        // For other compute types the scalars are not read. Two placeholders keep the later fields
        // at the same positions in the line.
        s << "NULL NULL ";
    }
    // The tail depends on the collective, so a reader of the line must look at its first field,
    // comm_type, to know what these numbers are.
    if (desc->comm_type == 1)
        s << group.listStep << ' ' << group.count << ' ' << group.index << ' ';
    else if (desc->comm_type == 2)
        s << group.count << ' ' << group.index << ' ' << static_cast<uint64_t>(group.barrierValue) << ' ';
    if (r.bias != nullptr)
        s << static_cast<uint32_t>(desc->epilogue) << ' ';
    return s.str();
}

// Does not just choose: it runs the normal driver itself. Either the record or the environment can
// ask for the normal road, and neither can overrule the other towards the fused one. Each
// collective has its own variable, so the reduce-scatter's has no effect on an all-gather. The
// request must have been validated before.
int CheckIfNormalMode(const CommRequest& request, const RankGroup& group,
                      const fuse_tune::CommFuseKernelDescSolution& solution)
{
    const int comm = request.product.desc->comm_type;
    if (comm == 1 && (solution.normalMode || env_is_one("ENABLE_BLASLT_RS_NORMAL"))) {
        ZQBLASLT_LOG(2, "Call zqblaslt_gemm_reduce_scatter with normal mode.\n");
        return zqblaslt_gemm_reduce_scatter_normal(request, group);
    }
    if (comm == 2 && (solution.normalMode || env_is_one("ENABLE_BLASLT_AG_NORMAL"))) {
        ZQBLASLT_LOG(2, "Call zqblaslt_all_gather_gemm with normal mode.\n");
        return zqblaslt_all_gather_gemm_normal(request, group);
    }
    return kArgumentsValid;
}

// The request is logged before it is validated, so refused ones show up too. Validation must
// precede the choice of road, because CheckIfNormalMode may already launch work.
zqblasStatus_t zqblaslt_gemm_comm_fuse(const CommRequest& request,
                                       const fuse_tune::CommFuseKernelDescSolution& solution)
{
    // Read once: every step below works from this one record of the group.
    const _zqblaslt_impl_matmul_desc& desc = *request.product.desc;
    const RankGroup group = rank_group(desc, desc.comm_type);
    // The text is built only when the level is on, which spares other calls the formatting and the
    // reads of alpha and beta.
    if (utils::log_enabled(2)) {
        const std::string text = zqblaslt_gemm_comm_fuse_log(request, group);
        ZQBLASLT_LOG(2, "zqblaslt_gemm_comm_fuse with %s\n", text.c_str());
    }
    // Anything but kArgumentsValid ends the call, including the 0 of an empty product, which the
    // caller sees as success.
    if (const int valid = zqblaslt_gemm_comm_fuse_valid_input(request, group); valid != kArgumentsValid)
        return static_cast<zqblasStatus_t>(valid);
    // A 0 from the normal road must end the call as well; going on would compute the product a
    // second time on the fused road.
    if (const int normal = CheckIfNormalMode(request, group, solution); normal != kArgumentsValid)
        return static_cast<zqblasStatus_t>(normal);
    if (desc.comm_type == 2)
        return zqblaslt_all_gather_gemm(request, group, solution);
    if (desc.comm_type == 1)
        return zqblaslt_gemm_reduce_scatter(request, group, solution);
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// The record's valid flag only decides about the message here; the record is passed on either way
// and the request takes the same checks as from the matmul path.
zqblasStatus_t zqblaslt_gemm_comm_fuse_export(const CommRequest& request,
                                              const fuse_tune::CommFuseKernelDescSolution& solution)
{
    if (solution.valid)
        ZQBLASLT_LOG(1, "This case will Enter Fuse Tune Mode with Specific Kernel.\n");
    return zqblaslt_gemm_comm_fuse(request, solution);
}

zqblasStatus_t communication_fusion(const CommRequest& request, zqblasLtEpilogue_t epilogue)
{
    // Works on a copy whose bias starts as null, so a bias pointer left in the request under the
    // default epilogue reaches neither the log line nor the drivers.
    CommRequest admitted = request;
    admitted.bias = nullptr;
    if (epilogue == ZQBLASLT_EPILOGUE_BIAS) {
        if (request.product.desc->comm_type != 2) {
            ZQBLASLT_LOG(4, "gemm comm fusion can only support epilogue bias in all gather mode!\n");
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
        // A missing bias is refused rather than taken as no bias, since further on a null pointer
        // is what stands for the default epilogue.
        if (request.bias == nullptr) {
            ZQBLASLT_LOG(4, "gemm_comm fusion can not support epilogue bias with bias ptr is null.\n");
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
        ZQBLASLT_LOG(2, "call zqblaslt_gemm_comm_fuse with bias epilogue.\n");
        admitted.bias = request.bias;
    } else if (epilogue == ZQBLASLT_EPILOGUE_DEFAULT) {
        ZQBLASLT_LOG(2, "call zqblaslt_gemm_comm_fuse with default epilogue.\n");
    } else {
        ZQBLASLT_LOG(4, "gemm_comm fusion not support this epilogue.\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    const fuse_tune::CommFuseKernelDescSolution defaultRecord;
    return zqblaslt_gemm_comm_fuse(admitted, defaultRecord);
}

}  // namespace zqblaslt
