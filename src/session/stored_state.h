// The library's state and its copy in the registry, under the key of the
// application that init named.
#ifndef VELMORA_STORED_STATE_H
#define VELMORA_STORED_STATE_H

// Lists every stored hint that has begun and not ended, behind what is
// listed; deletes the keys of ended ones.
void load_stored_hints();

// The stored option set replaces the settings' options when it is whole.
void load_stored_options();
void save_current_options();

void load_last_download_date();
void save_last_download_date();

void load_stored_connectionfix();

#endif  // VELMORA_STORED_STATE_H
