/*
 * Carries options, hints and dates between the shared state and the registry store. The
 * application name is copied under the library lock, the store is called without it, and loaded
 * options and dates are published under it again.
 */
#include "session/stored_state.h"

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_admission.h"
#include "hints/hint_list.h"
#include "store/registry_store.h"

namespace {

void current_application(TextField &application) {
    LibraryLock lock;
    text_copy(application, g_settings.application_name);
}

void current_application_and_date(TextField &application, HintDate &date) {
    LibraryLock lock;
    text_copy(application, g_settings.application_name);
    date = g_last_download_date;
}

// The answer settles ownership: Taken leaves the record with the list, while after Kept or Ended
// the store releases it.
StoredHintUse take_stored_hint(void *, HintRecord *record) {
    // The list's room is asked under the lock, when the record joins it.
    switch (admit_hint(*record, false, true, kStoredHintRules)) {
        case Admission::Ended:
            return StoredHintUse::Ended;
        case Admission::Listed: {
            LibraryLock lock;
            return list_append(record) ? StoredHintUse::Taken : StoredHintUse::Kept;  // a full list: it stays stored
        }
        default:
            return StoredHintUse::Kept;  // starts later; listed by a later start
    }
}

}  // namespace

void load_stored_hints() {
    TextField application;
    current_application(application);
    store_load_hints(application, take_stored_hint, nullptr);
}

void load_stored_options() {
    TextField application;
    current_application(application);
    Options stored;
    // A failed load returns here, so the options already in the settings stay in force.
    if (!store_load_options(application, &stored)) return;
    LibraryLock lock;
    g_settings.options = stored;
}

void save_current_options() {
    TextField application;
    Options options;
    {
        LibraryLock lock;
        text_copy(application, g_settings.application_name);
        options = g_settings.options;
    }
    store_save_options(application, options);
}

void load_last_download_date() {
    TextField application;
    HintDate date;
    // The present date goes in first because the store replaces only the parts it can read; an
    // unreadable month keeps its present value.
    current_application_and_date(application, date);
    store_load_last_download(application, &date);
    LibraryLock lock;
    g_last_download_date = date;
}

void save_last_download_date() {
    TextField application;
    HintDate date;
    current_application_and_date(application, date);
    store_save_last_download(application, date);
}

// This value lies under the product key, so no application name is needed.
void load_stored_connectionfix() { store_load_connectionfix(&g_connectionfix); }
