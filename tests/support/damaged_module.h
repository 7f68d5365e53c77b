// Copies of a module file damaged as a broken copy or a faulty tool would
// leave them, each of which the system loader would map and crash on.
#pragma once

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string>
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

// Every damaged copy above, for the tests that only need each refused.
inline std::vector<std::string> damaged_copies(const std::string& image)
{
    return {cut_inside_segments(image), two_segments_at_one_address(image), two_segments_in_one_page(image),
            file_bytes_over_memory_size(image), memory_past_address_space(image)};
}

}  // namespace zqtest
