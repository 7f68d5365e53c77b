// A module file cut short inside its loadable segments, as a copy interrupted
// part way would leave it. Half the file's size is not enough: a build with
// debug information keeps its loadable segments in the first half and only
// sections the loader never maps after them.
#pragma once

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace zqtest {

// The end of the loadable segments' file bytes of the 64-bit ELF image held
// in `image`, or 0 where it holds none.
inline size_t loadable_end(const std::string& image)
{
    Elf64_Ehdr header;
    if (image.size() < sizeof header)
        return 0;
    std::memcpy(&header, image.data(), sizeof header);
    size_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const size_t at = size_t(header.e_phoff) + size_t(i) * header.e_phentsize;
        if (at + sizeof segment > image.size())
            return 0;
        std::memcpy(&segment, image.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max(end, size_t(segment.p_offset + segment.p_filesz));
    }
    return end;
}

// `image` cut at half its loadable bytes.
inline std::string cut_inside_segments(const std::string& image)
{
    return image.substr(0, loadable_end(image) / 2);
}

}  // namespace zqtest
