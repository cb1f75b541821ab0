// What the feed can carry unchanged: each text a verb takes is judged here
// before it reaches the database, so that the written feed reads back as
// entered. Every function answers empty when the value is fine, else the
// reason, naming the field.
#ifndef VELMORA_PUBLISHER_TEXT_RULES_H
#define VELMORA_PUBLISHER_TEXT_RULES_H

#include <string>

#include "feed/feed_values.h"

// A value of a feed line (field names it), as UTF-8; bytes gets it in the
// code page.
std::string value_refusal(const std::string &field, const std::string &text, const std::string &code_page,
                          std::string &bytes);

// An application's name, as the library sends it in "?app=".
std::string application_name_refusal(const std::string &name, const std::string &code_page);

// A hint's id, judged under the application's name as the library judges it.
std::string hint_id_refusal(const std::string &application, const std::string &id, const std::string &code_page);

// A hint's first line, which the library shows: one that is empty shows
// nothing.
std::string line1_refusal(const std::string &line1);

// A start or end date as entered; canonical gets it as the feed writes it:
// "now", "never" or M/D/YYYY.
std::string date_refusal(const std::string &field, const std::string &text, DateVariant variant,
                         std::string &canonical);

// The reason the library gives for refusing an options block.
std::string options_verdict_reason(FeedVerdict verdict);

#endif  // VELMORA_PUBLISHER_TEXT_RULES_H
