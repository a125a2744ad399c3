// The scratch folder of one fuzzing or replaying process: made in $TMPDIR
// (else /tmp) on first use, and removed with everything in it when the
// process exits normally, as libFuzzer and the corpus replay both do. A
// crash leaves it for a look at what the input made of the files.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzing {

// A new folder named "<name>-XXXXXX", with a trailing "/".
inline std::string ScratchFolder(const char* name) {
    struct TRemover {
        std::vector<std::string> folders;
        ~TRemover() {
            std::error_code ignored;
            for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
        }
    };
    static TRemover remover;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (pattern.back() != '/') pattern += '/';
    pattern += std::string(name) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    remover.folders.push_back(pattern);
    return pattern + "/";
}

}  // namespace fuzzing
