#include "publisher_at_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host_zones.h"
#include "publishing/code_page.h"
#include "serve/publisher.h"

PublisherAtClock::PublisherAtClock() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-simulation-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the publisher's database");
    folder_ = pattern;
    location_ = folder_ + "/publish.db";
    std::string error;
    database_ = open_database(location_, error);
    if (!database_) {
        std::filesystem::remove_all(folder_);
        throw std::runtime_error("the publisher's database: " + error);
    }
}

PublisherAtClock::~PublisherAtClock() {
    database_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

VerbAnswer PublisherAtClock::run(int64_t now, const std::vector<std::string> &words) {
    // The feed check inside a change reads today as the publisher's
    // machine would: its clock at now, in UTC.
    set_clock(now, publisher_zone());
    std::vector<std::string> line = {"velmora-publish"};
    line.insert(line.end(), words.begin(), words.end());
    line.insert(line.end(), {"--db", location_});
    std::vector<char *> argv;
    for (std::string &word : line) argv.push_back(word.data());
    char *out_bytes = nullptr, *err_bytes = nullptr;
    size_t out_size = 0, err_size = 0;
    FILE *out = open_memstream(&out_bytes, &out_size);
    FILE *err = open_memstream(&err_bytes, &err_size);
    VerbAnswer answer{-1, "", ""};
    if (out && err) answer.status = run_publisher(static_cast<int>(argv.size()), argv.data(), out, err, now);
    if (out) fclose(out);
    if (err) fclose(err);
    if (out_bytes) answer.out.assign(out_bytes, out_size);
    if (err_bytes) answer.err.assign(err_bytes, err_size);
    free(out_bytes);
    free(err_bytes);
    changed_ = true;
    return answer;
}

FeedAnswer PublisherAtClock::feed(int64_t now, const std::string &name_bytes) {
    if (changed_ || now >= next_change_) {
        set_clock(now, publisher_zone());
        std::vector<Refusal> refusals;
        cache_.refresh(*database_, now, refusals);
        changed_ = false;
        next_change_ = INT64_MAX;
        for (const Application &application : database_->applications()) {
            const Refusable<std::string> bytes = code_page_bytes(application.name, application.code_page);
            if (!bytes) continue;
            if (const std::shared_ptr<const ServedFeed> kept = cache_.find(*bytes))
                next_change_ = std::min(next_change_, kept->next_change);
        }
    }
    const std::shared_ptr<const ServedFeed> served = cache_.find(name_bytes);
    if (!served) return {404, ""};
    if (served->refusal) return {500, ""};
    return {200, served->text};
}
