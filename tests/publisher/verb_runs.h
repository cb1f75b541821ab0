// velmora-publish run on a test's database with standard input from a file,
// as a script gives it a password, on each database.
#ifndef VELMORA_TESTS_PUBLISHER_VERB_RUNS_H
#define VELMORA_TESTS_PUBLISHER_VERB_RUNS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "serve_harness.h"
#include "test_databases.h"

struct VerbRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string file_text(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs that give standard input, on each database.
class VerbRuns : public ServeSuite {
protected:
    // Standard input is always the file, never the terminal the tests run on.
    VerbRun run(const std::vector<std::string> &words, const std::string &input = "") const {
        const std::string base = folder_ + "/run";
        std::ofstream(base + ".in", std::ios::binary) << input;
        std::string command = shell_word(VELMORA_PUBLISH_PROGRAM);
        for (const std::string &word : words) command += " " + shell_word(word);
        command += " --db " + shell_word(database_) + " <" + shell_word(base + ".in") + " >" +
                   shell_word(base + ".out") + " 2>" + shell_word(base + ".err") + "; echo $? >" +
                   shell_word(base + ".status");
        std::system(command.c_str());
        const std::string status = file_text(base + ".status");
        return {status.empty() ? -1 : std::stoi(status), file_text(base + ".out"), file_text(base + ".err")};
    }

    // The test's database opened in the test itself, to look behind the verbs.
    std::unique_ptr<Database> open() const {
        std::string error;
        std::unique_ptr<Database> database = open_database(database_, error);
        EXPECT_TRUE(database) << error;
        return database;
    }
};

// A step of a table: the verb's words, its standard input, its status, a
// piece of its stdout and of its stderr ("" for any).
struct VerbStep {
    std::vector<std::string> words;
    std::string input;
    int status;
    std::string out;
    std::string err;
};

inline std::string words_of(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += word + " ";
    return text;
}

#endif  // VELMORA_TESTS_PUBLISHER_VERB_RUNS_H
