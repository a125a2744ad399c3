/*
 * Gives a test a fresh folder made with mkdtemp under the platform temp folder, and optionally
 * points WINDIR at a "windows" folder inside it. The constructor records whether WINDIR existed
 * and its value. The destructor uses that record to restore or unset the variable before removing
 * the whole tree. Write, Read and Entries all work on names below the folder.
 */
#include "platform/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"

namespace platform::testing {

TempFolder::TempFolder(bool asWindowsDirectory) : m_setWindir(asWindowsDirectory) {
    std::string pattern = platform::TempFolder() + "ondrik-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern + "/";
    if (m_setWindir) {
        // Records whether WINDIR was set at all, so the destructor can tell an unset variable from
        // one set to an empty value.
        if (const char* old = std::getenv("WINDIR")) {
            m_hadWindir = true;
            m_oldWindir = old;
        }
        std::filesystem::create_directories(WindowsDir());
        setenv("WINDIR", WindowsDir().c_str(), 1);
    }
}

TempFolder::~TempFolder() {
    if (m_setWindir) {
        if (m_hadWindir)
            setenv("WINDIR", m_oldWindir.c_str(), 1);
        else
            unsetenv("WINDIR");
    }
    std::error_code ec;
    // Errors are ignored through the error_code, so the destructor never throws.
    std::filesystem::remove_all(m_path, ec);
}

// Creates any missing parent folders, so "a/b/c.txt" makes "a/b" first; an existing file is
// truncated, and a failed flush throws.
std::string TempFolder::Write(const std::string& relativeName, const std::string& contents) const {
    const std::string full = File(relativeName);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + full);
    return full;
}

// A missing file gives an empty string rather than an error.
std::string TempFolder::Read(const std::string& relativeName) const {
    std::ifstream in(File(relativeName), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists only direct children, by bare name and sorted in byte order; with asWindowsDirectory the
// list includes "windows".
std::vector<std::string> TempFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform::testing
