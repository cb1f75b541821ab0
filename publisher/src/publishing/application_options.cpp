#include "publishing/application_options.h"

#include <cstdint>

const ApplicationOption kApplicationOptions[] = {
    // Five minutes a hint, a download a week, three tries an address: a
    // host that is run daily sees a change within the week.
    {"update", OptionValueKind::Number, 65535, "300"},
    {"gethints", OptionValueKind::Number, 255, "7"},
    {"url", OptionValueKind::Text, 0, ""},
    {"backupurl", OptionValueKind::Text, 0, ""},
    {"cgi", OptionValueKind::Text, 0, ""},
    {"attempts", OptionValueKind::Number, 65535, "3"},
    // The host's own hints stay in the rotation; hints in feed order.
    {"usedefaults", OptionValueKind::Number, 1, "1"},
    {"random", OptionValueKind::YesNo, 1, "0"},
    {"referrer", OptionValueKind::Text, 0, ""},
};
const size_t kApplicationOptionCount = sizeof kApplicationOptions / sizeof kApplicationOptions[0];

const ApplicationOption *application_option(const std::string &key) {
    for (const ApplicationOption &option : kApplicationOptions)
        if (key == option.key) return &option;
    return nullptr;
}

Refusable<std::string> stored_option_value(const ApplicationOption &option, const std::string &value) {
    if (option.kind == OptionValueKind::Text) return value;
    if (option.kind == OptionValueKind::YesNo && (value == "yes" || value == "no"))
        return std::string(value == "yes" ? "1" : "0");
    const std::string range = "0 to " + std::to_string(option.largest);
    const Refusal refused{std::string(option.key) + " \"" + value + "\" is not a whole number from " + range +
                          (option.kind == OptionValueKind::YesNo ? " (or yes or no)" : "")};
    if (value.empty() || value.size() > 10) return refused;
    uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return refused;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > option.largest) return refused;
    return std::to_string(number);
}

StoredOptions served_options(const StoredOptions &stored) {
    StoredOptions served;
    for (const ApplicationOption &option : kApplicationOptions) {
        const auto found = stored.find(option.key);
        served[option.key] = found != stored.end() ? found->second : option.default_value;
    }
    return served;
}

uint32_t served_gethints(const StoredOptions &stored) {
    return static_cast<uint32_t>(std::stoul(served_options(stored).at("gethints")));
}
