/*
 * Runs the library through one demo session. The start wipes the stored state, then calls init,
 * the hint additions and the start in that order, and stops at the first result other than
 * VELMORA_OK. The callbacks it hands over post to the mailbox's window, so that window must be
 * attached beforehand or the first hint is dropped.
 */
#include "demo_session.h"

#include <windows.h>

#include <string>

#include "hint_mailbox.h"
#include "velmora.h"

const char kDemoApplication[] = "VelmoraWindowDemo";

namespace {

void forget_stored_state() {
    const std::string key = std::string("Software\\Carrowind\\Velmora\\") + kDemoApplication;
    // The result is ignored, since a first run has no key to delete.
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace

int32_t start_demo_session(const DemoOptions &options) {
    // A stored download date would hold the feed back for days.
    forget_stored_state();
    const std::string feed = options.feed_host + "/feed.txt";
    const std::string cgi = options.feed_host + "/report.cgi";
    constexpr uint8_t kEverySession = 0;  // no days between downloads
    constexpr uint32_t kAttempts = 2;
    int32_t result = _velmora_init(kDemoApplication, options.update, kEverySession, cgi.c_str(), feed.c_str(),
                                   nullptr, kAttempts, 0, 0, nullptr, mailbox_display, mailbox_count);
    if (result != VELMORA_OK) return result;

    // Their pages are on the feed's host too, so that a click stays there.
    const std::string welcome = options.feed_host + "/welcome.html";
    const std::string tips = options.feed_host + "/tips.html";
    const std::string news = options.feed_host + "/news.html";
    // The entries point into the three strings above, which must outlive the loop below.
    const HintInput defaults[] = {
        {"welcome", "Welcome to Velmora", "Hints rotate on the library's own thread", welcome.c_str()},
        {"click", "Click this hint", "It opens its page in your browser", tips.c_str()},
        {"menu", "The Hint menu steps", "to the next hint or a random one", news.c_str()},
    };
    for (const HintInput &hint : defaults)
        if ((result = _velmora_addhint(&hint)) != VELMORA_OK) return result;
    return _velmora_start();
}

void close_demo_session() {
    // The close comes first: a store by the still running library could bring the key back.
    _velmora_close();
    forget_stored_state();
}
