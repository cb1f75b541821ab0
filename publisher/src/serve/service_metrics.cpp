#include "serve/service_metrics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "console/console.h"

namespace {

// One metric family after another: its HELP and TYPE, then its samples.
class Exposition {
public:
    void family(const char *name, const char *type, const char *help) {
        name_ = name;
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    // labels as written inside the braces; their values are the server's own words.
    void sample(const std::string &labels, uint64_t value, const char *suffix = "") {
        char number[24];
        snprintf(number, sizeof number, "%" PRIu64, value);
        text_ += name_ + suffix + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
    }
    void sample(double value) {
        char number[32];
        snprintf(number, sizeof number, "%.3f", value);
        text_ += name_ + " " + number + "\n";
    }
    std::string text() const { return text_; }

private:
    std::string name_;
    std::string text_;
};

uint64_t read(const std::atomic<uint64_t> &counter) { return counter.load(std::memory_order_relaxed); }

}  // namespace

std::string metrics_text(const MetricsSources &sources, std::chrono::steady_clock::time_point now) {
    Exposition out;
    out.family("velmora_http_requests_total", "counter", "Requests answered, by route and status code.");
    for (const RequestCounts::Cell &cell : sources.requests.cells())
        out.sample("route=\"" + cell.route + "\",code=\"" + cell.status + "\"", cell.answered);

    const EventWriter::Counts &reports = sources.reports;
    out.family("velmora_reports_total", "counter", "Reports answered, by where they were kept.");
    out.sample("outcome=\"stored\"", read(reports.committed));
    out.sample("outcome=\"spooled\"", read(reports.spooled));
    out.sample("outcome=\"refused\"", read(reports.refused));
    out.family("velmora_reports_unspooled_total", "counter", "Reports moved from the spool into the database.");
    out.sample("", read(reports.unspooled));
    out.family("velmora_report_batch_size", "summary", "Reports committed together, per batch.");
    out.sample("", read(reports.batched), "_sum");
    out.sample("", read(reports.batches), "_count");

    out.family("velmora_database_errors_total", "counter", "Failed tries of the database, by thread.");
    out.sample("thread=\"writer\"", read(reports.database_errors));
    out.sample("thread=\"watcher\"", sources.watcher.failures());
    out.family("velmora_database_outages_total", "counter", "Times the database was found away.");
    out.sample("", sources.availability.outages());
    out.family("velmora_database_reconnects_total", "counter", "Connections opened again after one was lost.");
    out.sample("", sources.availability.reconnects());
    out.family("velmora_database_up", "gauge", "1 while the database answers, 0 during an outage.");
    out.sample("", sources.availability.away_since() ? 0 : 1);

    out.family("velmora_feed_cache_refreshes_total", "counter", "Refreshes of the feed cache from the database.");
    out.sample("", sources.watcher.refreshes());
    const std::optional<std::chrono::steady_clock::time_point> refreshed = sources.watcher.last_refreshed();
    if (refreshed) {
        out.family("velmora_feed_cache_age_seconds", "gauge", "Seconds since the feed cache was last refreshed.");
        out.sample(std::max(0.0, std::chrono::duration<double>(now - *refreshed).count()));
    }
    return out.text();
}

bool metrics_reader(const std::string &client, const std::vector<std::string> &allowed) {
    return loopback_address(client) || std::find(allowed.begin(), allowed.end(), client) != allowed.end();
}
