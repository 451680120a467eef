#pragma once
// The web profile of the page: its storage kept per user, the bridge script injected into every
// document, downloads refused.
#include <filesystem>

#include <QObject>
#include <QWebEngineProfile>

namespace quillmere::shell {

QWebEngineProfile* make_profile(QObject* parent);

// Adds the client's switches to the web engine's flags; before the first profile starts it.
void add_web_engine_flags();

// Where the profile keeps the page's data.
std::filesystem::path web_profile_folder();

// Takes the profile for this process until it ends. A client restarted after an update waits
// here (a while at most) until the old one has ended, so two never use the profile at once.
void lock_web_profile();

// With the profile taken and before the engine opens it: a key an earlier version left in the
// page's storage in plain text is protected there, and the storage compacted so that no file
// keeps the plain record. A failure is reported and the page protects the key itself.
void protect_key_in_page_storage();

} // namespace quillmere::shell
