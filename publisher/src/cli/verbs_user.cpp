// user add, passwd, remove, list: who may sign in to the console. A
// password is read from the terminal or standard input, never from the
// command line, and only its hash is kept.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>
#include <memory>

#include "changes/audit_change.h"
#include "changes/password_hash.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/code_page.h"
#include "publishing/feed_timing.h"

namespace {

constexpr size_t kShortestPassword = 8;   // characters
constexpr size_t kLongestPassword = 1024;  // bytes: longer is refused, not cut

// A password's text, overwritten when it goes. Its room is reserved at once
// so that no copy is left behind as it grows.
struct Password {
    std::string text;
    Password() { text.reserve(kLongestPassword + 3); }
    ~Password() { wipe_secret(text); }
    Password(const Password &) = delete;
    Password &operator=(const Password &) = delete;
};

// One line of in without its line end (LF or CR LF); false when it is
// longer than kLongestPassword.
bool read_password_line(FILE *in, Password &password) {
    std::string &line = password.text;
    line.clear();
    // The whole line is read even when too long, so that the next starts
    // after it; one byte more than the longest is kept for a CR.
    for (int c; (c = fgetc(in)) != EOF && c != '\n';)
        if (line.size() <= kLongestPassword + 1) line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line.size() <= kLongestPassword;
}

// The terminal's settings while echo is off, put back by a signal that
// would end the program with the terminal left silent.
struct termios echoing_settings;
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_and_raise(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &echoing_settings);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Echo off on standard input, the terminal, while it lives; the line end
// still echoes, so that prompts do not run together.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &echoing_settings) != 0) return;
        struct sigaction restoring {};
        restoring.sa_handler = restore_and_raise;
        sigemptyset(&restoring.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); i++)
            sigaction(kEndingSignals[i], &restoring, &previous_[i]);
        struct termios silent = echoing_settings;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        on_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
        if (!on_) put_back_signals();
    }
    ~EchoOff() {
        if (!on_) return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing_settings);
        put_back_signals();
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
    bool on() const { return on_; }

private:
    void put_back_signals() {
        for (size_t i = 0; i < std::size(kEndingSignals); i++) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }

    bool on_ = false;
    struct sigaction previous_[std::size(kEndingSignals)] = {};
};

size_t characters(const std::string &utf8) {
    size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xc0) != 0x80;
    return count;
}

std::string password_refusal(const std::string &password) {
    if (password.empty())
        return "the password is empty: give one of at least " + std::to_string(kShortestPassword) + " characters";
    if (const size_t length = characters(password); length < kShortestPassword)
        return "the password is " + std::to_string(length) + " characters long: give one of at least " +
               std::to_string(kShortestPassword);
    return "";
}

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};

// The new password for name: typed twice on the terminal, or one line of
// standard input; false once refused (said on err).
bool read_new_password(VerbContext &verb, const std::string &name, Password &password) {
    std::string refusal;
    if (!isatty(STDIN_FILENO)) {
        if (!read_password_line(stdin, password))
            refusal = "the password is longer than " + std::to_string(kLongestPassword) + " bytes";
    } else {
        // The prompts go to the terminal even when stderr is redirected.
        const std::unique_ptr<FILE, FileCloser> tty(fopen("/dev/tty", "we"));
        FILE *prompts = tty ? tty.get() : verb.err;
        const EchoOff echo_off;
        if (!echo_off.on()) {
            say_error(verb.err, kExitRefused, "cannot turn off the terminal's echo; nothing changed");
            return false;
        }
        Password again;
        fprintf(prompts, "new password for \"%s\": ", name.c_str());
        fflush(prompts);
        bool fits = read_password_line(stdin, password);
        fputs("the same password again: ", prompts);
        fflush(prompts);
        fits = read_password_line(stdin, again) && fits;
        if (!fits)
            refusal = "the password is longer than " + std::to_string(kLongestPassword) + " bytes";
        else if (password.text != again.text)
            refusal = "the two passwords differ: type the same one twice";
    }
    if (refusal.empty()) refusal = password_refusal(password.text);
    if (refusal.empty()) return true;
    say_error(verb.err, kExitRefused, refusal + "; nothing changed");
    return false;
}

// The password's Argon2id hash, or empty once refused.
std::string hashed(VerbContext &verb, const Password &password) {
    const std::optional<std::string> hash = hash_password(password.text);
    if (!hash) say_error(verb.err, kExitRefused, "the password could not be hashed (out of memory); nothing changed");
    return hash.value_or("");
}

std::string user_name_refusal(const std::string &name) {
    if (name.empty()) return "the user's name is empty";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "the user's name holds a control character";
    if (!valid_utf8(name)) return "the user's name is not UTF-8";
    return "";
}

std::optional<User> named_user(VerbContext &verb) {
    const std::string &name = verb.arguments.words.at(0);
    std::optional<User> user = verb.database.user(name);
    if (!user) say_error(verb.err, kExitRefused, "no user \"" + name + "\" (see user list)");
    return user;
}

int add_user(VerbContext &verb) {
    const std::string &name = verb.arguments.words[0];
    if (std::string reason = user_name_refusal(name); !reason.empty()) return say_error(verb.err, kExitRefused, reason);
    const std::string exists = "user \"" + name + "\" exists already (user passwd sets a new password)";
    // Before asking for a password, and again under the lock.
    if (verb.database.user(name)) return say_error(verb.err, kExitRefused, exists);
    Password password;
    if (!read_new_password(verb, name, password)) return kExitRefused;
    const std::string hash = hashed(verb, password);
    if (hash.empty()) return kExitRefused;
    Transaction transaction(verb.database);
    if (verb.database.user(name)) return say_error(verb.err, kExitRefused, exists);
    verb.database.add_user({name, hash, verb.now});
    audit_change(verb, "user add", std::nullopt, "", audit_text({{"name", name}}));
    transaction.commit();
    fprintf(verb.out, "added user \"%s\"\n", name.c_str());
    return kExitDone;
}

int set_password(VerbContext &verb) {
    if (!named_user(verb)) return kExitRefused;
    const std::string &name = verb.arguments.words[0];
    Password password;
    if (!read_new_password(verb, name, password)) return kExitRefused;
    const std::string hash = hashed(verb, password);
    if (hash.empty()) return kExitRefused;
    Transaction transaction(verb.database);
    if (!named_user(verb)) return kExitRefused;
    verb.database.set_password_hash(name, hash);
    // Whoever signed in with the old password is signed out.
    const int64_t ended = verb.database.remove_sessions_of(name);
    audit_change(verb, "user passwd", std::nullopt, audit_text({{"name", name}, {"sessions", std::to_string(ended)}}),
                 audit_text({{"name", name}, {"password", "replaced"}, {"sessions", "0"}}));
    transaction.commit();
    fprintf(verb.out, "set a new password for user \"%s\"; ended %lld console sessions\n", name.c_str(),
            static_cast<long long>(ended));
    return kExitDone;
}

int remove_user(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<User> user = named_user(verb);
    if (!user) return kExitRefused;
    const int64_t ended = verb.database.remove_sessions_of(user->name);
    verb.database.remove_user(user->name);
    audit_change(verb, "user remove", std::nullopt,
                 audit_text({{"name", user->name},
                             {"created", utc_time_text(user->created_at)},
                             {"sessions", std::to_string(ended)}}),
                 "");
    transaction.commit();
    fprintf(verb.out, "removed user \"%s\" and ended %lld console sessions\n", user->name.c_str(),
            static_cast<long long>(ended));
    return kExitDone;
}

int list_users(VerbContext &verb) {
    for (const User &user : verb.database.users())
        fprintf(verb.out, "%s\tadded %s\n", user.name.c_str(), utc_time_text(user.created_at).c_str());
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &user_verbs() {
    static const std::vector<Verb> verbs = {
        {"user", "add", "NAME (the password on the terminal or standard input)", {}, {}, 1, 1, add_user},
        {"user", "passwd", "NAME (the password on the terminal or standard input)", {}, {}, 1, 1, set_password},
        {"user", "remove", "NAME", {}, {}, 1, 1, remove_user},
        {"user", "list", "", {}, {}, 0, 0, list_users},
    };
    return verbs;
}
