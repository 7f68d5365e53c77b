// Copies of a module file damaged as a broken copy, a faulty tool or a failing
// disk would leave them, each of which the system loader would map and crash
// on, or run with code or data that is not what the build wrote.
#pragma once

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zqtest {

// Where the loadable segments' program headers of the 64-bit ELF image held
// in `image` lie in it, in the order of the table; empty where the table does
// not lie inside the image.
inline std::vector<size_t> loadable_headers(const std::string& image)
{
    Elf64_Ehdr header;
    if (image.size() < sizeof header)
        return {};
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<size_t> at;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const size_t place = size_t(header.e_phoff) + size_t(i) * header.e_phentsize;
        Elf64_Phdr segment;
        if (place + sizeof segment > image.size())
            return {};
        std::memcpy(&segment, image.data() + place, sizeof segment);
        if (segment.p_type == PT_LOAD)
            at.push_back(place);
    }
    return at;
}

inline Elf64_Phdr segment_at(const std::string& image, size_t place)
{
    Elf64_Phdr segment;
    std::memcpy(&segment, image.data() + place, sizeof segment);
    return segment;
}

// The end of the loadable segments' file bytes, or 0 where there are none.
inline size_t loadable_end(const std::string& image)
{
    size_t end = 0;
    for (size_t place : loadable_headers(image)) {
        const Elf64_Phdr segment = segment_at(image, place);
        end = std::max(end, size_t(segment.p_offset + segment.p_filesz));
    }
    return end;
}

// `image` with its `n`th loadable segment's header (from 0) changed by
// `edit`, which also sees the segment before it; the test asserts beforehand
// that the image has that many.
template <class Edit>
std::string with_loadable_segment(std::string image, size_t n, Edit edit)
{
    const std::vector<size_t> headers = loadable_headers(image);
    const size_t place = headers.at(n);
    Elf64_Phdr segment = segment_at(image, place);
    edit(segment, segment_at(image, headers.at(n == 0 ? 0 : n - 1)));
    std::memcpy(image.data() + place, &segment, sizeof segment);
    return image;
}

// `image` cut at half its loadable bytes, as a copy interrupted part way
// would leave it. Half the file's size is not enough: a build with debug
// information keeps its loadable segments in the first half and only sections
// the loader never maps after them.
inline std::string cut_inside_segments(const std::string& image)
{
    return image.substr(0, loadable_end(image) / 2);
}

// The third loadable segment given the second one's offset and addresses: two
// segments at one address.
inline std::string two_segments_at_one_address(const std::string& image)
{
    return with_loadable_segment(image, 2, [](Elf64_Phdr& s, const Elf64_Phdr& before) {
        s.p_offset = before.p_offset;
        s.p_vaddr = before.p_vaddr;
        s.p_paddr = before.p_paddr;
    });
}

// The third loadable segment started further down, in the last page of the
// second one but past its last byte, and ending where it did: no byte lies in
// both, but the page is mapped for both, from different places of the file.
inline std::string two_segments_in_one_page(const std::string& image)
{
    return with_loadable_segment(image, 2, [](Elf64_Phdr& s, const Elf64_Phdr& before) {
        const Elf64_Addr start = before.p_vaddr + before.p_memsz + 16;
        const Elf64_Addr down = s.p_vaddr - start;
        s.p_offset -= down;
        s.p_vaddr -= down;
        s.p_paddr -= down;
        s.p_filesz += down;
        s.p_memsz += down;
    });
}

// The fourth loadable segment taking 16 bytes less memory than its file bytes.
inline std::string file_bytes_over_memory_size(const std::string& image)
{
    return with_loadable_segment(image, 3, [](Elf64_Phdr& s, const Elf64_Phdr&) { s.p_memsz = s.p_filesz - 16; });
}

// The fourth loadable segment taking more memory than the address space has
// past its start.
inline std::string memory_past_address_space(const std::string& image)
{
    return with_loadable_segment(image, 3, [](Elf64_Phdr& s, const Elf64_Phdr&) { s.p_memsz = ~Elf64_Xword(0); });
}

// Where the first program header of type `type` lies in `image`; the test
// asserts beforehand that the image has one (module_has_every_region).
inline size_t header_of_type(const std::string& image, Elf64_Word type)
{
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const size_t place = size_t(header.e_phoff) + size_t(i) * sizeof(Elf64_Phdr);
        if (segment_at(image, place).p_type == type)
            return place;
    }
    return std::string::npos;
}

// The loadable segment whose flags are exactly `flags` (the last one with
// file bytes where several are).
inline Elf64_Phdr loadable_with_flags(const std::string& image, Elf64_Word flags)
{
    Elf64_Phdr found{};
    for (size_t place : loadable_headers(image)) {
        const Elf64_Phdr s = segment_at(image, place);
        if (s.p_flags == flags && s.p_filesz != 0)
            found = s;
    }
    return found;
}

// Where the dynamic entry with tag `tag` lies in `image`, or npos.
inline size_t dynamic_entry(const std::string& image, Elf64_Sxword tag)
{
    const Elf64_Phdr dynamic = segment_at(image, header_of_type(image, PT_DYNAMIC));
    for (size_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        std::memcpy(&entry, image.data() + at, sizeof entry);
        if (entry.d_tag == tag)
            return at;
    }
    return std::string::npos;
}

// Where the digest the build wrote lies in `image`: after its note's header
// and owner.
inline size_t digest_place(const std::string& image)
{
    const size_t owner = image.find(std::string("ZQMODULE\0\0\0\0", 12));
    return owner == std::string::npos ? owner : owner + 12;
}

// Whether `image` has every region the damages below change.
inline bool module_has_every_region(const std::string& image)
{
    return loadable_headers(image).size() >= 4 && header_of_type(image, PT_DYNAMIC) != std::string::npos &&
           header_of_type(image, PT_GNU_RELRO) != std::string::npos &&
           header_of_type(image, PT_PHDR) != std::string::npos && dynamic_entry(image, DT_STRTAB) != std::string::npos &&
           dynamic_entry(image, DT_INIT_ARRAY) != std::string::npos &&
           dynamic_entry(image, DT_GNU_HASH) != std::string::npos && dynamic_entry(image, DT_NULL) != std::string::npos &&
           loadable_with_flags(image, PF_R | PF_X).p_filesz > 4096 &&
           loadable_with_flags(image, PF_R | PF_W).p_filesz > 64 && digest_place(image) != std::string::npos;
}

// `image` with the program header at `place` changed by `edit`.
template <class Edit>
std::string with_header_at(std::string image, size_t place, Edit edit)
{
    Elf64_Phdr segment = segment_at(image, place);
    edit(segment);
    std::memcpy(image.data() + place, &segment, sizeof segment);
    return image;
}

// `image` with the value of the dynamic entry `tag` replaced.
inline std::string with_dynamic_value(std::string image, Elf64_Sxword tag, Elf64_Addr value)
{
    std::memcpy(image.data() + dynamic_entry(image, tag) + sizeof(Elf64_Sxword), &value, sizeof value);
    return image;
}

// `image` with `bytes` at `place` replaced by `with`.
inline std::string with_bytes(std::string image, size_t place, const std::string& with)
{
    image.replace(place, with.size(), with);
    return image;
}

inline std::string with_flipped_byte(std::string image, size_t place)
{
    image[place] = char(image[place] ^ 0x10);
    return image;
}

// A damaged copy whose segments keep the ELF rules, which the loader would map
// and die on (or run on with wrong code or data), and the reason the runtime
// gives for refusing it.
struct Damage {
    const char* what;
    std::string content;
    const char* reason;
};

inline constexpr const char* kDigestMismatch = "its loaded content is not what the build wrote (its digest does not match)";

// One or more damages in each region the loader maps: the program headers,
// the dynamic section, the code, the data, and the digest itself. The test
// asserts module_has_every_region(image) beforehand.
inline std::vector<Damage> damages_in_each_region(const std::string& image)
{
    const size_t relro = header_of_type(image, PT_GNU_RELRO), dynamic = header_of_type(image, PT_DYNAMIC);
    const Elf64_Phdr code = loadable_with_flags(image, PF_R | PF_X), data = loadable_with_flags(image, PF_R | PF_W);
    const Elf64_Addr far = Elf64_Addr(1) << 40;
    const std::vector<size_t> loads = loadable_headers(image);
    const size_t middle = code.p_offset + code.p_filesz / 2;
    std::string noTerminator = image;
    for (size_t at; (at = dynamic_entry(noTerminator, DT_NULL)) != std::string::npos;) {
        const Elf64_Sxword debug = DT_DEBUG;
        std::memcpy(noTerminator.data() + at, &debug, sizeof debug);
    }
    std::string noteType = image;
    noteType[digest_place(image) - 12 - 4] ^= 0x40;  // the note's type word
    return {
        {"third loadable segment read-only",
         with_header_at(image, loads[2], [](Elf64_Phdr& s) { s.p_flags = PF_R; }), kDigestMismatch},
        {"dynamic section at 1 << 40", with_header_at(image, dynamic, [&](Elf64_Phdr& s) { s.p_vaddr = far; }),
         kDigestMismatch},
        {"dynamic section in the code",
         with_header_at(image, dynamic, [&](Elf64_Phdr& s) { s.p_vaddr = code.p_vaddr; }), kDigestMismatch},
        {"a loadable segment turned PT_NULL",
         with_header_at(image, loads[1], [](Elf64_Phdr& s) { s.p_type = PT_NULL; }), kDigestMismatch},
        {"a loadable segment emptied",
         with_header_at(image, loads[1], [](Elf64_Phdr& s) { s.p_filesz = s.p_memsz = 0; }), kDigestMismatch},
        {"the writable segment's file bytes a page early",
         with_header_at(image, loads[3], [](Elf64_Phdr& s) { s.p_offset -= 4096; }), kDigestMismatch},
        {"RELRO over the code",
         with_header_at(image, relro, [&](Elf64_Phdr& s) { s.p_vaddr = code.p_vaddr; }), kDigestMismatch},
        {"RELRO of 2^32 bytes", with_header_at(image, relro, [](Elf64_Phdr& s) { s.p_memsz = Elf64_Xword(1) << 32; }),
         kDigestMismatch},
        {"program headers outside every load",
         with_header_at(image, header_of_type(image, PT_PHDR), [&](Elf64_Phdr& s) { s.p_vaddr = far; }),
         kDigestMismatch},
        {"DT_STRTAB outside the object", with_dynamic_value(image, DT_STRTAB, far), kDigestMismatch},
        {"DT_INIT_ARRAY outside the object", with_dynamic_value(image, DT_INIT_ARRAY, far), kDigestMismatch},
        {"DT_GNU_HASH outside the object", with_dynamic_value(image, DT_GNU_HASH, far), kDigestMismatch},
        {"DT_NULL removed", noTerminator, kDigestMismatch},
        {"a flipped byte in the code", with_flipped_byte(image, middle), kDigestMismatch},
        {"zeros in the code", with_bytes(image, middle, std::string(64, '\0')), kDigestMismatch},
        {"a flipped byte in the data", with_flipped_byte(image, data.p_offset + data.p_filesz / 2), kDigestMismatch},
        {"a flipped byte in the read-only data", with_flipped_byte(image, segment_at(image, loads[0]).p_filesz / 2),
         kDigestMismatch},
        {"a flipped byte in the digest", with_flipped_byte(image, digest_place(image) + 31), kDigestMismatch},
        {"the digest note's type changed", noteType, "it carries no digest of its loaded content"},
    };
}

// Every damaged copy above, for the tests that only need each refused.
inline std::vector<std::string> damaged_copies(const std::string& image)
{
    std::vector<std::string> copies = {cut_inside_segments(image), two_segments_at_one_address(image),
                                       two_segments_in_one_page(image), file_bytes_over_memory_size(image),
                                       memory_past_address_space(image)};
    for (Damage& d : damages_in_each_region(image))
        copies.push_back(std::move(d.content));
    return copies;
}

}  // namespace zqtest
