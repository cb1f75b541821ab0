// The id each report is given when serve takes it, kept with it in the
// spool and in the events table, which stores each id once.
#ifndef VELMORA_PUBLISHER_REPORT_ID_H
#define VELMORA_PUBLISHER_REPORT_ID_H

#include <string>

// 128 random bits in 32 lowercase hex digits: unique across servers and
// runs without any of them keeping a counter.
std::string new_report_id();

// Whether text has the form of an id new_report_id makes.
bool is_report_id(const std::string &text);

#endif  // VELMORA_PUBLISHER_REPORT_ID_H
