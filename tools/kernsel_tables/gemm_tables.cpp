/*
 * Turns each platform's read data into finished problem maps and checks them. One platform at a
 * time goes from buildGemmPlatforms to generatePlatform, which spreads the pins over the maps,
 * generates the rows, fits sb_0 maps to their sb_1 twins, compares the keys of twins and holds
 * platform totals against the data. The rules of checkMap are applied after generation and again
 * after fitting, and a broken one ends the build with an error. Finished maps are looked up by
 * type through GemmPlatform::find.
 */
#include "gemm_tables.h"

#include <algorithm>
#include <set>

#include "gemm_fitting.h"
#include "gemm_reader.h"
#include "gemm_rules.h"
#include "kernsel/gemm_catalogue.h"

namespace kt {

using namespace gemmgen;

namespace {

void checkMap(const GemmMap& map, const std::string& where) {
    std::vector<long> uses(map.list.size(), 0);
    for (const GemmRow& r : map.rows) {
        // Rows carry no data line of their own, so the first list entry's line stands for the map.
        // Passing this check also proves that r[4] is a valid index before uses is counted.
        if (const std::string problem = rowProblem(map, r); !problem.empty())
            map.list.front().line.fail(where + ": " + problem);
        ++uses[static_cast<size_t>(r[4])];
    }
    // Holds both ways: an entry without rows must be excluded, and an excluded entry must have no
    // rows, so a pinned row on one fails here too.
    if (map.everyEntryUsed)
        for (size_t i = 0; i < uses.size(); ++i)
            if ((uses[i] == 0) != excluded(map, i))
                map.list[i].line.fail(where + (uses[i] ? ": entry is used against the data" : ": entry is unused"));
    // A negative expectation means the data states none. A stated one needs its line set beside
    // it, since that is dereferenced for the message.
    if (map.keys.expectKeys >= 0 && static_cast<long>(map.rows.size()) != map.keys.expectKeys)
        map.keys.expectAt->fail(where + ": " + std::to_string(map.rows.size()) + " keys, expected " +
                                std::to_string(map.keys.expectKeys));
    if (map.keys.expectGrid >= 0 && map.keys.gridCount != map.keys.expectGrid)
        map.keys.expectAt->fail(where + ": grid of " + std::to_string(map.keys.gridCount) + " keys, expected " +
                                std::to_string(map.keys.expectGrid));
    if (map.expectLength >= 0 && static_cast<long>(map.list.size()) != map.expectLength)
        map.expectLengthAt->fail(where + ": list of " + std::to_string(map.list.size()) + " entries, expected " +
                                 std::to_string(map.expectLength));
}

void generatePlatform(GemmData& r) {
    GemmPlatform& p = r.p;
    if (p.name.empty() || p.computeUnits <= 0) throw DataError(p.name + ": platform name or compute units missing");
    // Pins belong to their own map; keys of pins without "-only" also enter the twin.
    for (size_t i = 0; i < r.pinOrder.size(); ++i) {
        const auto& [group, ops, side] = r.pinMaps[i];
        for (int s = 0; s < 2; ++s) {
            if (s != side && !r.pinOrder[i].twinKey) continue;
            // Side 0 is sb_1 and side 1 is sb_0. The lookup creates a missing map, so a pin for a
            // map without a list is caught below as keys without a kernel list.
            GemmMap& m = p.maps[{group, ops, s}];
            // Records the index that the push_back below gives the pin, so this must run before
            // it.
            if (s == side) m.ownPins.push_back(m.pins.size());
            m.pins.push_back(r.pinOrder[i]);
        }
    }
    for (auto& [key, m] : p.maps) {
        const auto& [group, ops, side] = key;
        const std::vector<std::string>& triples = p.groups.at(group);
        const std::string where = p.name + " gemm_" + triples.front() + "_" + ops + "_sb_" + (side == 0 ? "1" : "0") +
                                  (triples.size() > 1 ? " (and its group " + group + ")" : "");
        if (!m.listed) {
            if (!m.keys.main.empty() || !m.keys.extra.empty() || !m.pins.empty())
                throw DataError(where + ": keys without a kernel list");
            continue;
        }
        generateMap(m, m.pins, p.computeUnits, where);
        checkMap(m, where);
    }
    // A separate pass, because fitting compares with sb_1 rows that must already be generated.
    for (auto& [key, m] : p.maps) {
        const auto& [group, ops, side] = key;
        if (!m.twinSolutionsAt) continue;
        const std::string where = p.name + " gemm_" + group + "_" + ops;
        const GemmMap& twin = p.maps.at({group, ops, 0});
        // Either figure may be stated alone; where both are, configurations are fitted before
        // whole solutions.
        if (m.twinConfigs >= 0) fitTwinConfigs(m, twin, p.groups.at(group).front(), ops, p.computeUnits, where);
        if (m.twinSolutions >= 0) fitTwinSolutions(m, twin, p.groups.at(group).front(), ops, where);
        checkMap(m, where);
    }
    // Twins share their keys in one order unless the data sets them apart.
    for (const auto& [key, m] : p.maps) {
        const auto& [group, ops, side] = key;
        // Starting from the sb_1 side visits each pair once; the at() below needs the sb_0 map to
        // exist.
        if (side != 0 || !m.listed) continue;
        const GemmMap& twin = p.maps.at({group, ops, 1});
        bool apart = m.keys.lead != twin.keys.lead || m.keys.main != twin.keys.main || m.keys.extra != twin.keys.extra;
        apart = apart || (m.keys.fill ? m.keys.fill->total : -1) != (twin.keys.fill ? twin.keys.fill->total : -1);
        for (const Pin& pin : m.pins) apart = apart || !pin.twinKey;
        for (const Pin& pin : twin.pins) apart = apart || !pin.twinKey;
        if (apart) continue;
        bool same = m.rows.size() == twin.rows.size();
        // Only the four key columns are compared, position by position, so the same keys in
        // another order count as a difference.
        for (size_t i = 0; same && i < m.rows.size(); ++i)
            same = std::equal(m.rows[i].begin(), m.rows[i].begin() + 4, twin.rows[i].begin());
        if (!same) throw DataError(p.name + " gemm_" + group + "_" + ops + ": the beta twins differ in their keys");
    }
    // Platform counts over the 116 types.
    long kernels = 0, builtins = 0;
    std::set<std::string> names, builtinNames;
    // A map shared by a group is counted for each of its types: 12 entries under 3 types add 36
    // kernels, while the sets keep a repeated name once.
    for (const auto& t : Kernsel::kGemmCatalogue) {
        const std::string triple = Kernsel::gemmTypeTriple(t);
        const std::string ops{Kernsel::operationLetter(t.transA), Kernsel::operationLetter(t.transB)};
        const GemmMap* m = p.find(triple, ops, t.useBeta);
        if (!m) continue;
        for (const ListEntry& e : m->list) {
            ++kernels;
            const std::string name = kernelName(e.kernel, triple, ops, t.useBeta);
            names.insert(name);
            if (e.kernel.form == Form::builtin) ++builtins, builtinNames.insert(name);
        }
    }
    auto expect = [&](long want, long have, const char* what) {
        if (want >= 0 && want != have)
            p.expectAt->fail(p.name + ": " + std::to_string(have) + " " + what + ", expected " + std::to_string(want));
    };
    expect(p.expectKernels, kernels, "kernel entries");
    expect(p.expectNames, static_cast<long>(names.size()), "distinct kernel names");
    expect(p.expectBuiltinEntries, builtins, "built-in kernel entries");
    expect(p.expectBuiltinNames, static_cast<long>(builtinNames.size()), "built-in kernel names");
}

}  // namespace

std::string GemmPlatform::groupOf(const std::string& triple) const {
    for (const auto& [name, members] : groups)
        if (std::find(members.begin(), members.end(), triple) != members.end()) return name;
    return triple;
}

const GemmMap* GemmPlatform::find(const std::string& triple, const std::string& ops, bool useBeta) const {
    const auto it = maps.find({groupOf(triple), ops, useBeta ? 0 : 1});
    // An unlisted map is treated like a missing one, so callers need only test for null.
    return it == maps.end() || !it->second.listed ? nullptr : &it->second;
}

std::vector<GemmPlatform> buildGemmPlatforms(const std::string& dataDir, const std::vector<std::string>& platforms) {
    std::vector<GemmPlatform> done;
    for (const std::string& name : platforms) {
        // The platforms built so far are passed in, so one that takes from another must come after
        // it in the list.
        GemmData r = readGemmData(done, dataDir + "/gemm_" + name + ".txt");
        if (r.p.name != name) throw DataError("gemm_" + name + ".txt: platform " + r.p.name + " declared");
        generatePlatform(r);
        done.push_back(std::move(r.p));
    }
    return done;
}

}  // namespace kt
