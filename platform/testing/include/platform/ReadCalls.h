// Counting the read system calls of the process (syscr of /proc/self/io),
// for checks that a pass was answered from memory: the whole process counts,
// so nothing else may run meanwhile.
#pragma once

#include <fstream>
#include <string>

namespace platform::testing {

// Read calls of the process so far, -1 when unknown.
inline long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long value = 0;
    while (io >> name >> value)
        if (name == "syscr:") return value;
    return -1;
}

// The read calls that body makes, less those of reading the counter itself.
template <typename Body>
long ReadCallsDuring(Body&& body) {
    const long r0 = ReadCalls(), r1 = ReadCalls();
    body();
    const long r2 = ReadCalls();
    return (r2 - r1) - (r1 - r0);
}

}  // namespace platform::testing
