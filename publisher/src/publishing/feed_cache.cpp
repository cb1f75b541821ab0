#include "publishing/feed_cache.h"

#include <algorithm>

#include "publishing/application_names.h"
#include "publishing/feed_publication.h"
#include "publishing/host_holdings.h"

namespace {

std::shared_ptr<const ServedFeed> written_feed(Database &database, const Application &application, int64_t now,
                                               const SigningKey *key) {
    auto feed = std::make_shared<ServedFeed>();
    feed->application = application;
    // As served_publication writes it, with the times it changes by.
    const HostHoldings holdings = holdings_of(database, application.name, now);
    Publication publication = build_publication(application, holdings, key);
    feed->text = std::move(publication.text);
    feed->refusal = std::move(publication.refusal);
    const FeedTimes times = holdings.feed_times();
    feed->last_modified = std::max(application.changed_at, times.last_change);
    feed->next_change = times.next_change;
    return feed;
}

// A removed application added again starts at revision 0 too, but not
// at the same time unless nothing was changed in either.
bool same_revision(const Application &a, const Application &b) {
    return a.name == b.name && a.code_page == b.code_page && a.revision == b.revision && a.changed_at == b.changed_at;
}

// A feed refused again for the same reason is not said again.
bool same_refusal(const std::optional<Refusal> &a, const std::optional<Refusal> &b) {
    return a.has_value() == b.has_value() && (!a || a->text == b->text);
}

}  // namespace

void FeedCache::refresh(Database &database, int64_t now, std::vector<Refusal> &refusals) {
    const std::shared_ptr<const Feeds> before = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return feeds_;
    }();
    const std::vector<Application> applications = database.applications();
    std::set<std::string> unreached;
    for (const UnreachedApplication &application : unreached_applications(applications)) {
        if (!unreached_said_.count(application.unreached.name)) refusals.push_back({unreached_warning(application)});
        unreached.insert(application.unreached.name);
    }
    unreached_said_ = std::move(unreached);
    auto after = std::make_shared<Feeds>();
    bool changed = false;
    for (const Application &application : applications) {
        const Refusable<std::string> name_bytes = sent_name(application);
        if (!name_bytes) continue;  // not reachable
        if (after->count(*name_bytes)) continue;  // sent as an earlier one's name: that one is served
        const auto kept = before->find(*name_bytes);
        if (kept != before->end() && same_revision(kept->second->application, application) &&
            now < kept->second->next_change) {
            after->emplace(*name_bytes, kept->second);
            continue;
        }
        std::shared_ptr<const ServedFeed> feed = written_feed(database, application, now, key_.get());
        if (feed->refusal && (kept == before->end() || !same_refusal(kept->second->refusal, feed->refusal)))
            refusals.push_back(refusal_of(application.name, *feed->refusal));
        after->emplace(*name_bytes, std::move(feed));
        changed = true;
    }
    if (!changed && after->size() == before->size()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    feeds_ = std::move(after);
}

std::shared_ptr<const ServedFeed> FeedCache::find(const std::string &name_bytes) const {
    std::shared_ptr<const Feeds> feeds;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        feeds = feeds_;
    }
    const auto found = feeds->find(name_bytes);
    return found == feeds->end() ? nullptr : found->second;
}
