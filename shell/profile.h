#pragma once
// The web profile of the page: its storage kept per user, the bridge script injected into every
// document, downloads refused.
#include <QObject>
#include <QWebEngineProfile>

namespace quillmere::shell {

QWebEngineProfile* make_profile(QObject* parent);

} // namespace quillmere::shell
