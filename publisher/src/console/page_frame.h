// What every console page is written inside: the document, the signed-in
// user's header with its sign-out form, and the page's heading.
#ifndef VELMORA_PUBLISHER_CONSOLE_PAGE_FRAME_H
#define VELMORA_PUBLISHER_CONSOLE_PAGE_FRAME_H

#include <string>

#include "console/console_pages.h"
#include "console/html.h"

void begin_page(Html &page, const PageFrame &frame);
std::string end_page(Html &page);

// A refusal said at the top of the page; nothing when problem is empty.
void problem_note(Html &page, const std::string &problem);

#endif  // VELMORA_PUBLISHER_CONSOLE_PAGE_FRAME_H
