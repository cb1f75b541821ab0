// What another program needs to find the demo's window and read it: the
// window class and the control ids. A checker reads the texts through
// WM_GETTEXT, as any program may read another's controls.
#ifndef VELMORA_WINDOW_DEMO_IDS_H
#define VELMORA_WINDOW_DEMO_IDS_H

#define VELMORA_WINDOW_DEMO_CLASS "VelmoraWindowDemo"

// Child controls of the main window.
enum {
    kHintControl = 101,     // "line1\r\nline2" of the current hint; a click opens it
    kCountControl = 102,    // the number of hints, after each feed download
    kStatusControl = 103,   // the result of the last click or menu step
    kVersionControl = 104,  // the library's version line
};

// Menu commands.
enum {
    kNextInOrderCommand = 201,
    kRandomCommand = 202,
    kExitCommand = 203,
};

#endif  // VELMORA_WINDOW_DEMO_IDS_H
