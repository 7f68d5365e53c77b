// Abstract bases of the selection records and of the selection libraries.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace Kernsel {

class Problem {
public:
    virtual ~Problem() = default;
    virtual std::string description() const = 0;
};

class Solution {
public:
    virtual ~Solution() = default;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
};

// A solution as both libraries hand it out: a kernel descriptor that many
// solutions share and the launch parameters chosen with it. Its name is the
// kernel's name, a comma, then the parameters' name.
template <typename Desc, typename Params>
class KernelSolution : public Solution {
public:
    KernelSolution(std::shared_ptr<Desc> desc, Params params)
        : kernelDesc(std::move(desc)), swizzleParams(std::move(params)) {}

    std::string name() const override { return kernelDesc->name + "," + swizzleParams.paramsName(); }

    std::shared_ptr<Desc> kernelDesc;
    Params swizzleParams;
};

template <typename ProblemT, typename SolutionT>
class MasterSolutionLibrary {
public:
    virtual ~MasterSolutionLibrary() = default;
    virtual void init() = 0;
    virtual std::shared_ptr<SolutionT> findBestSolution(const ProblemT& problem, unsigned long workspace,
                                                        int ldd) = 0;
    virtual std::string type() const = 0;
    virtual std::string description() const = 0;
};

// The GEMV library's base: its search needs no leading dimension of the output.
template <typename ProblemT, typename SolutionT>
class MasterGemvSolutionLibrary {
public:
    virtual ~MasterGemvSolutionLibrary() = default;
    virtual void init() = 0;
    virtual std::shared_ptr<SolutionT> findBestSolution(const ProblemT& problem, unsigned long workspace) = 0;
    virtual std::string type() const = 0;
    virtual std::string description() const = 0;
};

// The fusion library's base: exact lookups that answer a record by value.
template <typename ProblemT, typename SolutionT>
class MasterFusionSolutionLibrary {
public:
    virtual ~MasterFusionSolutionLibrary() = default;
    virtual void init() = 0;
    virtual SolutionT findBestSolution(const ProblemT& problem) const = 0;
};

}  // namespace Kernsel
