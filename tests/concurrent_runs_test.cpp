// Several runs of the built program in one directory at once, by name and by
// menu: each result is exactly what a run made alone gives, and no scratch
// file is left.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/numbered_document.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

std::string document_name(int k) {
    return "DOC" + std::to_string(100 + k);
}

// The result of each document converted alone.
std::vector<std::string> results_alone(int count) {
    std::vector<std::string> results;
    for (int k = 0; k < count; ++k) {
        ScratchDirectory alone;
        write_file(alone / (document_name(k) + ".HTM"), document(k));
        ProgramResult r = run_program_in(alone.path(), {document_name(k)});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        results.push_back(read_file(alone / (document_name(k) + ".ASC")));
    }
    return results;
}

struct Job {
    std::vector<std::string> arguments;
    ProgramOptions options;
};

// Runs every job, `parallel` at a time, in `dir`; their results in order.
std::vector<ProgramResult> run_together(const fs::path& dir, const std::vector<Job>& jobs,
                                        size_t parallel) {
    std::vector<ProgramResult> results(jobs.size());
    std::deque<std::pair<size_t, ProgramProcess>> running;
    size_t next = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < parallel) {
            running.emplace_back(next,
                                 start_program(dir, jobs[next].arguments, jobs[next].options));
            ++next;
        }
        auto& [index, process] = running.front();
        results[index] = finish_program(process);
        running.pop_front();
    }
    return results;
}

// What a run in a shared directory may end with: converted, or the error
// screen, never a wrong result reported as success.
void expect_exact_or_error(const ProgramResult& r, const std::string& got,
                           const std::string& expected, const std::string& what) {
    if (r.exit_status == 1 && r.error_code > 0) return;
    EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.output;
    EXPECT_TRUE(got == expected) << what << ": the result differs from a run made alone";
}

TEST(ConcurrentRuns, ManyDocumentsByNameEachGetTheirOwnResult) {
    constexpr int count = 40;
    std::vector<std::string> expected = results_alone(count);
    ScratchDirectory shared;
    std::vector<Job> jobs;
    for (int k = 0; k < count; ++k) {
        write_file(shared / (document_name(k) + ".HTM"), document(k));
        jobs.push_back({{document_name(k)}, {}});
    }
    std::vector<ProgramResult> ends = run_together(shared.path(), jobs, 8);
    int converted = 0;
    for (int k = 0; k < count; ++k) {
        size_t i = static_cast<size_t>(k);
        expect_exact_or_error(ends[i], read_file(shared / (document_name(k) + ".ASC")), expected[i],
                              document_name(k));
        converted += ends[i].exit_status == 0;
    }
    EXPECT_EQ(converted, count) << "a run with a directory to itself fails nowhere";
    EXPECT_FALSE(fs::exists(shared / "temp.fil"));
}

// Runs converting the same document at once all write its result: each
// waits for the one before, and what stays is the exact result.
TEST(ConcurrentRuns, OneDocumentConvertedBySeveralRunsAtOnce) {
    std::vector<std::string> expected = results_alone(1);
    ScratchDirectory shared;
    write_file(shared / (document_name(0) + ".HTM"), document(0));
    std::vector<Job> jobs(12, Job{{document_name(0)}, {}});
    std::vector<ProgramResult> ends = run_together(shared.path(), jobs, 6);
    for (const ProgramResult& r : ends)
        EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(read_file(shared / (document_name(0) + ".ASC")) == expected[0]);
    EXPECT_FALSE(fs::exists(shared / "temp.fil"));
}

// Menus at once, each choosing another document by its number, beside runs
// by name: every listing is read back whole, every result exact, and no
// listing is left.
TEST(ConcurrentRuns, MenusAndRunsByNameAtOnce) {
    constexpr int count = 6;
    std::vector<std::string> expected = results_alone(count);
    ScratchDirectory shared;
    std::vector<Job> jobs;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < count; ++k) {
            if (round == 0) write_file(shared / (document_name(k) + ".HTM"), document(k));
            Job job;
            if (k % 2 == 0) {
                job.options.input = std::to_string(k + 1) + "\n"; // entries in name order
            } else {
                job.arguments = {document_name(k)};
            }
            jobs.push_back(job);
        }
    }
    std::vector<ProgramResult> ends = run_together(shared.path(), jobs, jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        int k = static_cast<int>(j % count);
        expect_exact_or_error(ends[j], read_file(shared / (document_name(k) + ".ASC")),
                              expected[static_cast<size_t>(k)],
                              document_name(k) + (k % 2 == 0 ? " by menu" : ""));
        EXPECT_EQ(ends[j].exit_status, 0) << ends[j].output;
    }
    EXPECT_FALSE(fs::exists(shared / "dir.lst"));
    EXPECT_FALSE(fs::exists(shared / "temp.fil"));
}

} // namespace
