// Writing the generated table sources: assembly units that bind exported C++
// names to binary data (".incbin"), problem rows packed, and files written only
// when their content changes, so that an unchanged table does not rebuild anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt {

// The mangled name of a namespace-scope variable, as "ns1::ns2::name".
std::string mangledName(const std::vector<std::string>& namespaces, const std::string& name);

// One assembly unit and the binary file its arrays are read from.
class AsmUnit {
public:
    AsmUnit(std::string asmPath, std::string binPath, std::string section);

    void int32Object(const std::vector<std::string>& ns, const std::string& name, int32_t value);
    void int32Array(const std::vector<std::string>& ns, const std::string& name, const std::vector<int32_t>& values);
    // Rows of `columns` values each, packed (kernsel/packed_rows.h).
    void packedRows(const std::vector<std::string>& ns, const std::string& name, const std::vector<int32_t>& rows,
                    size_t columns);
    // An array of pointers to the names; equal names share one string.
    void nameArray(const std::vector<std::string>& ns, const std::string& name, const std::vector<std::string>& names);

    void write() const;

private:
    std::string asmPath_, binPath_, section_;
    std::string rodata_, names_, pointers_;
    std::vector<char> bin_;
    std::vector<std::string> strings_;
};

void writeIfChanged(const std::string& path, const std::string& content);

}  // namespace kt
