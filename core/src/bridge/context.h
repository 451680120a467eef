#pragma once
// What a command may need besides its arguments: the shared state and the seams to the
// window shell and the operating system. The shell provides the real ones; tests their doubles.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bridge/app_state.h"

namespace quillmere {

namespace update {
class Relauncher;
Relauncher& no_relauncher();
} // namespace update

// Sends a named event with a JSON payload to every listener in the page.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

struct FileType {
    std::string name;                  // "文本文件"
    std::vector<std::string> patterns; // "*.txt"
};

struct SaveDialogSpec {
    std::string title;
    std::string default_name;
    std::vector<FileType> types;
    std::string default_extension; // without the dot
};

// The operating system's file dialogs. Called from a worker thread; each call blocks that
// thread until the dialog closes. nullopt: cancelled, no file-system path, or no dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
    virtual std::optional<std::string> save_file(const SaveDialogSpec& spec) = 0;
};

// The operating system's default open action for a web address or a folder: the target is
// passed as one argument, no shell reads it, nothing waits for the opened program.
class Opener {
public:
    virtual ~Opener() = default;
    virtual std::expected<void, std::string> open(const std::string& target) = 0;
};

// Folders the results store falls back on; empty when the platform cannot tell.
struct AppPaths {
    std::string executable; // full path of the running executable (UTF-8)
    std::string local_data; // per-user local application data joined with the identifier
    std::string temp;       // the system's temporary folder
};

struct CommandContext {
    AppState& state;
    EventSink& events;
    Dialogs& dialogs;
    Opener& opener;
    const AppPaths& paths;
    update::Relauncher& relauncher = update::no_relauncher();
};

} // namespace quillmere
