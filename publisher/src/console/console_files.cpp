// What is no page: the style sheet and the script every page loads, and
// the answers for what is not there.
#include "console/console_answers.h"
#include "console/console_assets.h"

namespace {

HttpAnswer file_answer(const char *content_type, std::string_view bytes) {
    return {200,
            {{"Content-Type", content_type}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
            std::string(bytes)};
}

}  // namespace

HttpAnswer Console::style_sheet(const ConsoleCall &) { return file_answer("text/css", kConsoleStyle); }

HttpAnswer Console::script(const ConsoleCall &) { return file_answer("text/javascript", kConsoleScript); }

HttpAnswer Console::no_icon(const ConsoleCall &) { return page_answer(404, ""); }

HttpAnswer Console::no_such_page(const ConsoleCall &call) { return not_found(call, "There is no such page."); }
