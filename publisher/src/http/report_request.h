// A report of the library, "/report?id=ID&app=NAME&action=ACTION", read into
// the event it stores: the name and id come as bytes of the application's
// code page.
#ifndef VELMORA_PUBLISHER_REPORT_REQUEST_H
#define VELMORA_PUBLISHER_REPORT_REQUEST_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "database/database.h"
#include "http/request_target.h"

// The application whose name, in its code page, is these bytes.
using ApplicationOfBytes = std::function<std::optional<Application>(const std::string &bytes)>;

// True with event filled (at time now); false when a field is missing,
// empty or given twice, a field other than id, app and action is there
// (one of an empty name too), the action or application is unknown, the id
// holds a byte below 0x20 or is not text of the application's code page,
// a download (primary, backup) reports an id other than "0", or a refused
// feed (unverified) a reason other than refused_feeds.h's.
bool read_report(const RequestTarget &target, const ApplicationOfBytes &application_of, int64_t now, Event &event);

#endif  // VELMORA_PUBLISHER_REPORT_REQUEST_H
