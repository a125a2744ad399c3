// A long batch shared with helper processes hands on what one process
// would: every line once, in input order, wherever the parts meet; and a
// helper that fails costs nothing but time.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ServeBatch.h"

namespace {

// A body of every kind of line a batch may hold, long enough to be cut: a
// byte-order mark, comments, blank lines, CRLF ends, dates after commas,
// tabs and blanks, and a last line without an end.
std::string Body() {
    std::string body = "\xEF\xBB\xBFVIN000000000000A\r\n";
    for (int i = 1; i < 20000; ++i) {
        char line[64];
        switch (i % 5) {
            case 0:
                std::snprintf(line, sizeof line, "# comment %d\n", i);
                break;
            case 1:
                std::snprintf(line, sizeof line, "VIN%014d,2006-07-01\r\n", i);
                break;
            case 2:
                std::snprintf(line, sizeof line, "\n  VIN%014d\t7/1/2006\n", i);
                break;
            default:
                std::snprintf(line, sizeof line, "VIN%014d   2006-07-%02d\n", i, i % 28 + 1);
        }
        body += line;
    }
    return body + "VIN99999999999999";
}

std::shared_ptr<std::FILE> BodyFile(const std::string& body) {
    std::shared_ptr<std::FILE> file(std::tmpfile(), std::fclose);
    std::fwrite(body.data(), 1, body.size(), file.get());
    std::rewind(file.get());
    return file;
}

std::string Echo(const TBatchLine& line) {
    return line.Vin + "|" + line.DateText + "\n";
}

// Every answer the parts hand on, in order.
std::string Answers(size_t parts, const TBatchParts::TLineAnswer& answer) {
    TBatchParts batch(BodyFile(Body()), parts, answer);
    std::string all, piece;
    for (bool more = true; more;) {
        piece.clear();
        more = batch.Next(piece);
        all += piece;
    }
    return all;
}

TEST(BatchPartsTest, PartsHandOnWhatOneProcessDoes) {
    const auto echo = [](const TBatchLine& line, std::string& out) { out += Echo(line); };
    const std::string alone = Answers(1, echo);
    ASSERT_EQ(alone.substr(0, 18), "VIN000000000000A|\n");
    ASSERT_NE(alone.find("VIN99999999999999|\n"), std::string::npos);
    for (const size_t parts : {2, 3, 7, 16}) {
        SCOPED_TRACE(parts);
        EXPECT_EQ(Answers(parts, echo), alone);
    }
}

TEST(BatchPartsTest, AFailedHelpersPartIsLookedUpHere) {
    const pid_t here = getpid();
    const auto echo = [](const TBatchLine& line, std::string& out) { out += Echo(line); };
    const std::string alone = Answers(1, echo);
    struct TCase {
        const char* name;
        void (*fail)();
    };
    const TCase cases[] = {
        {"throws", [] { throw std::runtime_error("no"); }},
        {"exits", [] { _exit(3); }},
        {"is killed", [] { raise(SIGKILL); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Helpers fail on their first line; this process never does.
        const auto failing = [&](const TBatchLine& line, std::string& out) {
            if (getpid() != here) c.fail();
            out += Echo(line);
        };
        EXPECT_EQ(Answers(3, failing), alone);
    }
}

TEST(BatchPartsTest, ShortBodiesAreNotCut) {
    EXPECT_EQ(BatchParts(100 * 1024, 8), 1u);
    EXPECT_EQ(BatchParts(10 << 20, 1), 1u);
    EXPECT_EQ(BatchParts(10 << 20, 2), 2u);
}

}  // namespace
