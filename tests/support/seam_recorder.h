// A recorder of the calls that reach services not built yet, for tests that
// check which path a request takes and with which arguments.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/seam_hook.h"

namespace zqblaslt {

// Records every path call; `answer` decides each one's status (15 unless set).
struct SeamRecorder {
    std::vector<SeamCall> calls;
    std::function<zqblasStatus_t(const SeamCall&)> answer = [](const SeamCall&) {
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    };
    zqblaslt::ScopedSeamHook hook{[this](const SeamCall& call) {
        calls.push_back(call);
        return answer(call);
    }};

    // Every path answers `status`, except those named in `overrides`.
    void answerAll(zqblasStatus_t status, std::vector<std::pair<std::string, zqblasStatus_t>> overrides = {})
    {
        answer = [status, overrides](const SeamCall& call) {
            for (const auto& [seam, s] : overrides)
                if (call.seam == seam)
                    return s;
            return status;
        };
    }

    std::vector<std::string> seams() const
    {
        std::vector<std::string> names;
        for (const auto& c : calls)
            names.push_back(c.seam);
        return names;
    }
};

}  // namespace zqblaslt
