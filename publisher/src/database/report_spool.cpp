#include "database/report_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database_url.h"
#include "database/sqlite_connection.h"

namespace {

// seq orders the reports: each added takes the next, and the oldest are
// removed first, so that the held ones are seq MIN to MAX with no gap.
const char kSpoolTable[] =
    "CREATE TABLE IF NOT EXISTS spooled_reports ("
    " seq INTEGER NOT NULL PRIMARY KEY,"
    " report_id TEXT NOT NULL,"
    " utc_time INTEGER NOT NULL,"
    " application TEXT NOT NULL,"
    " hint_id TEXT NOT NULL,"
    " action TEXT NOT NULL)";

// A 64-bit FNV-1a of the text in hex: a short file name for a server and
// database that the same URL always gives.
std::string name_hash(const std::string &text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char digits[17];
    snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// Each folder of path that is missing, made for the user alone.
bool make_folders(const std::string &path, std::string &error) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the spool's folder " + folder + ": " + strerror(errno);
            return false;
        }
        if (at == std::string::npos) return true;
    }
}

std::string state_directory() {
    if (const char *given = getenv("STATE_DIRECTORY"); given && *given) {
        const std::string first = given;  // systemd may name several, separated by colons
        return first.substr(0, first.find(':'));
    }
    if (const char *state = getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/velmora-publish";
    if (const char *home = getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state/velmora-publish";
    return "";
}

}  // namespace

// flock, not fcntl: SQLite's own locks on the file are fcntl locks, which a
// lock of ours on another descriptor would share and could release.
ReportSpool::Claim::Claim(const std::string &path, SpoolUse use) {
    if (use != SpoolUse::AddAndEmpty) return;
    file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) throw DatabaseError("cannot open the spool " + path + ": " + strerror(errno));
    if (flock(file, LOCK_EX | LOCK_NB) == 0) return;
    const int failure = errno;
    close(file);
    file = -1;
    if (failure == EWOULDBLOCK)
        throw DatabaseError("the spool " + path + " is held by another serve: give each serve a --spool of its own");
    throw DatabaseError("cannot lock the spool " + path + ": " + strerror(failure));
}

ReportSpool::Claim::~Claim() {
    if (file >= 0) close(file);
}

ReportSpool::ReportSpool(const std::string &path, int64_t most, bool durable, SpoolUse use)
    : path_(path),
      most_(most),
      claim_(path, use),
      connection_(open_sqlite_connection(path)),
      statements_(*connection_) {
    connection_->execute(kSpoolTable);
    if (durable) connection_->execute("PRAGMA synchronous=FULL");
}

size_t ReportSpool::add(const std::vector<Event> &events) {
    connection_->execute("BEGIN IMMEDIATE");
    try {
        const int64_t room = std::max<int64_t>(0, most_ - held());
        const size_t adding = std::min(events.size(), static_cast<size_t>(room));
        for (size_t i = 0; i < adding; i++)
            statements_
                .kept("INSERT INTO spooled_reports (report_id, utc_time, application, hint_id, action) "
                      "VALUES (?, ?, ?, ?, ?)")
                .bind(events[i].report_id)
                .bind(events[i].utc_time)
                .bind(events[i].application)
                .bind(events[i].hint_id)
                .bind(events[i].action)
                .run();
        connection_->execute("COMMIT");
        return adding;
    } catch (const DatabaseError &) {
        try {
            connection_->execute("ROLLBACK");
        } catch (const DatabaseError &) {
        }
        throw;
    }
}

SpooledReports ReportSpool::oldest(size_t count) {
    Query found = statements_.kept(
        "SELECT seq, report_id, utc_time, application, hint_id, action FROM spooled_reports ORDER BY seq LIMIT ?");
    found.bind(static_cast<int64_t>(count));
    SpooledReports oldest;
    while (found.step()) {
        oldest.through = found.number(0);
        oldest.events.push_back({found.number(2), found.text(3), found.text(4), found.text(5), found.text(1)});
    }
    return oldest;
}

void ReportSpool::remove_through(int64_t through) {
    statements_.kept("DELETE FROM spooled_reports WHERE seq <= ?").bind(through).run();
}

int64_t ReportSpool::held() {
    Query span = statements_.kept("SELECT COALESCE(MAX(seq) - MIN(seq) + 1, 0) FROM spooled_reports");
    return span.step() ? span.number(0) : 0;
}

std::string default_spool_path(const std::string &location, std::string &error) {
    if (!names_postgres(location)) return location + ".spool";
    const std::string folder = state_directory();
    if (folder.empty()) {
        error = "no state directory for the spool (no STATE_DIRECTORY, XDG_STATE_HOME or HOME): give --spool PATH";
        return "";
    }
    if (!make_folders(folder, error)) return "";
    return folder + "/postgresql-" + name_hash(masked(location, location)) + ".spool";
}
