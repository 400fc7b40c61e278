#ifndef TORVANE_FUZZ_INPUT_H_
#define TORVANE_FUZZ_INPUT_H_
// What the fuzz targets share: the readers take file names, so each input is written to one
// temporary file, removed when the fuzzer exits; and the readers' warnings are silenced, since
// printing them would cost more than the reading.
#include <OpenSim/Common/Exception.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace torvane_fuzz {

/** The line that divides an input of two files (a loads file and its data) in two. */
constexpr const char* kDataSeparator = "\n%%TORVANE-DATA%%\n";

/** The file each input is written to, with the given extension (the readers look at it). */
inline const std::string& inputFile(const char* extension) {
    static const std::string name = [&] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/torvane-fuzz-XXXXXX" + extension;
        const int fd = ::mkstemps(tmpl.data(), static_cast<int>(std::char_traits<char>::length(extension)));
        if (fd < 0) std::abort();
        ::close(fd);
        std::cout.rdbuf(nullptr);
        return tmpl;
    }();
    static const struct Remover {
        ~Remover() { ::unlink(name.c_str()); }
    } remover;
    return name;
}

/** Writes the input into the file and returns its name. */
inline const std::string& writeInput(const uint8_t* data, size_t size, const char* extension) {
    const std::string& name = inputFile(extension);
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    return name;
}

}  // namespace torvane_fuzz
#endif
