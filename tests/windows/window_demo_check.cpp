// Runs the windowed demo against a feed served on loopback and reads its
// window as any other program may: found by class and process, its controls'
// texts read with WM_GETTEXT, the hint clicked, the Hint menu stepped, and
// the demo ended through its Exit command. Prints what it saw, with the time
// since the demo was started, and a line for every failed check.
//
// Usage: velmora_window_demo_check [READY TAKEN]
// With the two file names, it creates READY once the window shows the feed
// and the click's answer, and waits for TAKEN (a screenshot) before going on.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "window_demo_ids.h"

namespace {

const char kApplication[] = "VelmoraWindowDemo";
const char kApplicationKey[] = "Software\\Carrowind\\Velmora\\VelmoraWindowDemo";
// The demo's first default hint, which start shows before any download.
const char kFirstDefault[] = "Welcome to Velmora\r\nHints rotate on the library's own thread";
// Three defaults and the two hints of the feed below.
const char kCountAfterFeed[] = "Hints: 5 after the feed download";

struct FeedHint {
    const char *id;
    const char *encoded_id;  // as a report carries it
    const char *text;        // as the window shows it
};
const FeedHint kFeedHints[] = {
    {"window check one", "window%20check%20one", "Fresh from the feed\r\nServed on loopback"},
    {"window check two", "window%20check%20two", "A second feed hint\r\n"},
};

// Generous: under a loaded machine Wine starts a process in seconds.
constexpr DWORD kPatienceMilliseconds = 30000;
constexpr DWORD kPollMilliseconds = 20;

DWORD started_at = 0;
int failures = 0;

void note(const std::string &what) {
    std::printf("%6lu ms  %s\n", static_cast<unsigned long>(GetTickCount() - started_at), what.c_str());
    std::fflush(stdout);
}

bool check(bool ok, const std::string &what) {
    if (!ok) {
        note("check failed: " + what);
        failures++;
    }
    return ok;
}

std::string printable(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n"))
        text.replace(at, 2, " / ");
    return "\"" + text + "\"";
}

// The feed: a long rotation period, so that only the menu moves the hint;
// file addresses, so that a click opens nothing and is only reported.
std::string feed_text(const std::string &host) {
    std::string feed = "options\nupdate:60\nattempts:2\nurl:" + host + "/feed.txt\ncgi:" + host +
                       "/report.cgi\nend options\n";
    const char *lines[][2] = {{"Fresh from the feed", "Served on loopback"}, {"A second feed hint", ""}};
    for (size_t i = 0; i < 2; i++)
        feed += std::string("hint\nid:") + kFeedHints[i].id + "\nline1:" + lines[i][0] + "\nline2:" + lines[i][1] +
                "\nurl:file:///not/a/page\nstart:now\nend:never\nend hint\n";
    return feed;
}

// The feed a line at a time, LoopbackServer's pause apart, so that the
// default hint stays on screen for a while before the feed's replaces it.
LoopbackServer::Answer slow_answer(const std::string &feed) {
    LoopbackServer::Answer answer;
    answer.chunks.push_back("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    for (size_t begin = 0; begin < feed.size();) {
        const size_t newline = feed.find('\n', begin);
        const size_t end = newline == std::string::npos ? feed.size() : newline + 1;
        answer.chunks.push_back(feed.substr(begin, end - begin));
        begin = end;
    }
    return answer;
}

bool wait_until(const std::function<bool()> &done, DWORD milliseconds = kPatienceMilliseconds) {
    const DWORD begin = GetTickCount();
    while (!done()) {
        if (GetTickCount() - begin > milliseconds) return false;
        Sleep(kPollMilliseconds);
    }
    return true;
}

HWND find_demo_window(DWORD process) {
    for (HWND window = FindWindowExA(nullptr, nullptr, VELMORA_WINDOW_DEMO_CLASS, nullptr); window;
         window = FindWindowExA(nullptr, window, VELMORA_WINDOW_DEMO_CLASS, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process) return window;
    }
    return nullptr;
}

// A control of another process: GetWindowText would not ask it.
std::string control_text(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    char text[2 * 1000 + 8] = "";
    DWORD_PTR copied = 0;
    if (!control || !SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                         SMTO_ABORTIFHUNG, 2000, &copied))
        return "";
    return std::string(text, copied);
}

// Waits for the control to show one of texts; returns it, or "" after the patience.
std::string wait_for_text(HWND window, int id, const std::vector<std::string> &texts) {
    std::string seen;
    const bool found = wait_until([&] {
        seen = control_text(window, id);
        for (const std::string &text : texts)
            if (seen == text) return true;
        return false;
    });
    return found ? seen : "";
}

std::vector<std::string> request_lines(const LoopbackServer &server) {
    std::vector<std::string> lines;
    for (const std::string &request : server.requests()) lines.push_back(request.substr(0, request.find('\r')));
    return lines;
}

bool has_request(const LoopbackServer &server, const std::string &line) {
    for (const std::string &seen : request_lines(server))
        if (seen == line) return true;
    return false;
}

bool key_exists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kApplicationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string demo_path() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1) + "velmora_window_demo.exe";
}

// The window on screen as the check has just read it, for a screenshot from outside.
void hand_over_for_screenshot(const char *ready, const char *taken) {
    HANDLE marker = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!check(marker != INVALID_HANDLE_VALUE, std::string("cannot create ") + ready)) return;
    CloseHandle(marker);
    const bool shot = wait_until([&] { return GetFileAttributesA(taken) != INVALID_FILE_ATTRIBUTES; });
    note(shot ? "screenshot taken" : "no screenshot came");
}

bool is_feed_text(const std::string &text) {
    for (const FeedHint &feed_hint : kFeedHints)
        if (text == feed_hint.text) return true;
    return false;
}

// Posts a menu command and waits for its result line and a hint other than before.
std::string step(HWND window, int command, const char *result, const std::string &before) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    check(!wait_for_text(window, kStatusControl, {result}).empty(),
          std::string("the result ") + result + "; the window shows " + printable(control_text(window, kStatusControl)));
    std::string after;
    check(wait_until([&] { return (after = control_text(window, kHintControl)) != before; }, 10000),
          std::string("a hint after ") + result + " other than " + printable(before));
    note(std::string(result) + ": hint " + printable(after));
    return after;
}

void run(HWND window, LoopbackServer &server, const char *ready, const char *taken) {
    std::string hint = wait_for_text(window, kHintControl, {kFirstDefault});
    if (!check(!hint.empty(), "the first default hint, shown by start; the window shows " +
                                  printable(control_text(window, kHintControl))))
        return;
    note("hint " + printable(hint));
    // The server takes the answer of a connection as it records its request:
    // once the feed's is recorded, the reports that follow need no slow one.
    if (!check(wait_until([&] { return !server.requests().empty(); }), "the demo asks for its feed")) return;
    server.play({{"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthanks\r\n"}});

    // The count comes after the hint that the download shows, through the same queue.
    const std::string count = wait_for_text(window, kCountControl, {kCountAfterFeed});
    if (!check(!count.empty(), std::string("the count line ") + printable(kCountAfterFeed) + "; the window shows " +
                                   printable(control_text(window, kCountControl)))) {
        for (const std::string &line : request_lines(server)) note("request " + printable(line));
        return;
    }
    hint = control_text(window, kHintControl);
    note(printable(count) + ", hint " + printable(hint));
    const std::vector<std::string> lines = request_lines(server);
    check(!lines.empty() && lines[0] == std::string("GET /feed.txt?app=") + kApplication + " HTTP/1.0",
          "the first request asks for the feed");

    // In order, through the rest of the list into the feed's hints.
    for (int i = 0; i < 5 && !is_feed_text(hint); i++)
        hint = step(window, kNextInOrderCommand, "Next hint in order: 1 (OK)", hint);
    if (!check(is_feed_text(hint), "a hint of the feed after stepping in order")) return;

    // A click where a user clicks: the static control turns it into
    // STN_CLICKED for the demo, which reports the hint shown.
    HWND hint_control = GetDlgItem(window, kHintControl);
    PostMessageA(hint_control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
    PostMessageA(hint_control, WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
    const std::string clicked = wait_for_text(window, kStatusControl, {"Click: 1 (OK)"});
    if (!check(!clicked.empty(), "the click's result; the window shows " +
                                     printable(control_text(window, kStatusControl))))
        return;
    note("status " + printable(clicked));
    const FeedHint &shown = hint == kFeedHints[0].text ? kFeedHints[0] : kFeedHints[1];
    const FeedHint &other = &shown == &kFeedHints[0] ? kFeedHints[1] : kFeedHints[0];
    const std::string report =
        std::string("GET /report.cgi?id=") + shown.encoded_id + "&app=" + kApplication + "&action=hint HTTP/1.0";
    check(wait_until([&] { return has_request(server, report); }, 10000), "the click's report " + report);

    if (ready && taken) hand_over_for_screenshot(ready, taken);

    // The feed's two hints are the whole pool now: a random step takes the other.
    hint = step(window, kRandomCommand, "Random hint: 1 (OK)", hint);
    check(hint == other.text, "the random step's hint " + printable(other.text));
}

}  // namespace

int main(int argc, char **argv) {
    const char *ready = argc == 3 ? argv[1] : nullptr;
    const char *taken = argc == 3 ? argv[2] : nullptr;
    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    LoopbackServer server;
    if (!server.ok()) {
        std::printf("no loopback server: %s\n", server.error().c_str());
        return 1;
    }
    server.play(slow_answer(feed_text(server.host())));

    // --seconds is the backstop should this program die: the demo ends by itself.
    std::string command = "\"" + demo_path() + "\" --feed-host " + server.host() + " --update 60 --seconds 120";
    // The library copies the feed's unmatched text (blank lines, mostly) to
    // the demo's standard output: away with it, so that this log stays readable.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere;
    startup.hStdOutput = nowhere;
    startup.hStdError = nowhere;
    PROCESS_INFORMATION process = {};
    started_at = GetTickCount();
    const BOOL created =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (!created) {
        std::printf("cannot start %s: error %lu\n", command.c_str(), GetLastError());
        return 1;
    }
    note("started " + command);

    HWND window = nullptr;
    if (check(wait_until([&] { return (window = find_demo_window(process.dwProcessId)) != nullptr; }),
              "the demo's window")) {
        note("window found");
        run(window, server, ready, taken);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(kExitCommand, 0), 0);
    }

    // Exit destroys the window, which closes the library and ends the loop.
    if (check(WaitForSingleObject(process.hProcess, kPatienceMilliseconds) == WAIT_OBJECT_0, "the demo ends on Exit")) {
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        check(code == 0, "the demo's exit code " + std::to_string(code));
        note("demo ended");
        check(!key_exists(), "the demo leaves no state in the registry");
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    std::printf("%s\n", failures ? "window demo check failed" : "window demo check passed");
    return failures ? 1 : 0;
}
