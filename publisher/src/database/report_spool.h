// Where serve keeps the reports it has answered while the database was
// away or busy: an SQLite file of its own on the server's disk, as durable
// as the database's commits, emptied into the database in order once it
// returns. Each report keeps its id, so that one stored and then spooled,
// or stored and not yet removed here, is kept once.
#ifndef VELMORA_PUBLISHER_REPORT_SPOOL_H
#define VELMORA_PUBLISHER_REPORT_SPOOL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

// The oldest reports of a spool, in the order they came, and the place of
// the last of them.
struct SpooledReports {
    std::vector<Event> events;
    int64_t through = 0;
};

// What a process opens a spool for. Only one process at a time may add to
// a spool and empty it: two emptying one could each remove what the other
// added since.
enum class SpoolUse { Look, AddAndEmpty };

class ReportSpool {
public:
    // Opens the file at path, or creates it; most is the bound of reports
    // it holds. Commits survive a power loss too when durable. Throws
    // DatabaseError, also when use is AddAndEmpty and another process holds
    // the spool so.
    ReportSpool(const std::string &path, int64_t most, bool durable, SpoolUse use = SpoolUse::Look);

    const std::string &path() const { return path_; }

    // Adds the first of events that fit under the bound after those held,
    // in one commit; answers how many. Throws DatabaseError.
    size_t add(const std::vector<Event> &events);
    // At most count, the oldest first.
    SpooledReports oldest(size_t count);
    // Removes those up to through, as oldest answered it.
    void remove_through(int64_t through);
    // How many it holds.
    int64_t held();

private:
    // The file locked for this process alone while the spool is open.
    struct Claim {
        int file = -1;
        Claim(const std::string &path, SpoolUse use);
        ~Claim();
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
    };

    std::string path_;
    int64_t most_;
    Claim claim_;  // before the connection: let go only once SQLite has closed the file
    std::unique_ptr<SqlConnection> connection_;
    StatementCache statements_;  // after the connection: its statements go first
};

// The spool of the database at location when --spool does not say: beside
// an SQLite file, its path with ".spool" added; for PostgreSQL, a file named
// for the server and database in the state directory ($STATE_DIRECTORY,
// else $XDG_STATE_HOME/velmora-publish, else ~/.local/state/velmora-publish),
// whose folders it makes. Empty, with the reason in error, when there is
// no such place.
std::string default_spool_path(const std::string &location, std::string &error);

#endif  // VELMORA_PUBLISHER_REPORT_SPOOL_H
