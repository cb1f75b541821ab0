// key generate, key show: the signing key of serve --signing-key and the
// public key text that hosts carry.
#include <cstdio>

#include "cli/command_line.h"
#include "publishing/signing_key.h"

namespace {

inline constexpr char kDefaultKeyFile[] = "velmora-signing.key";

// The public key on out, alone on its line, so that a script can take it.
int print_public_key(const SigningKey &key, FILE *out, FILE *err) {
    const std::string text = key.public_key_text();
    if (text.empty()) return say_error(err, kExitRefused, "internal error: the public key cannot be written");
    fprintf(out, "%s\n", text.c_str());
    return kExitDone;
}

int generate_key(const Arguments &arguments, FILE *out, FILE *err) {
    const std::string *given = arguments.value("key");
    const std::string path = given ? *given : kDefaultKeyFile;
    const Refusable<std::shared_ptr<const SigningKey>> key = generate_signing_key(path);
    if (!key) return say_error(err, kExitRefused, key.refusal().text);
    fprintf(err, "wrote the signing key to %s, for you alone to read; hosts carry its public key:\n", path.c_str());
    fflush(err);
    return print_public_key(**key, out, err);
}

int show_key(const Arguments &arguments, FILE *out, FILE *err) {
    const Refusable<std::shared_ptr<const SigningKey>> key = read_signing_key(*arguments.value("key"));
    if (!key) return say_error(err, kExitRefused, key.refusal().text);
    return print_public_key(**key, out, err);
}

}  // namespace

const std::vector<Verb> &key_verbs() {
    static const std::vector<Verb> verbs = {
        {"key", "generate", "[--key FILE] (velmora-signing.key by default; never written over)", {"key"}, {}, 0, 0,
         nullptr, {}, generate_key},
        {"key", "show", "--key FILE", {"key"}, {}, 0, 0, nullptr, {"key"}, show_key},
    };
    return verbs;
}
