#pragma once
// The one table of backend commands: name, where it runs, how a lost task is reported, and the
// handler that decodes the argument record and hands it to the subsystem's command.
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/context.h"
#include "bridge/workers.h"

namespace quillmere {

// Local work never waits behind what waits for a peer or a person: requests have a pool of their
// own and dialogs a thread each, so the local pool is left to the disk and the keys.
enum class Runs {
    in_dispatch, // quick; runs on the calling (window) thread
    local,       // short work on the disk or the keys; runs on the workers' local pool
    network,     // waits for a service (bounded by its time limit); runs on the network pool
    dialog,      // waits for the user; runs on a thread of its own
    own_thread,  // lasts as long as a stream or a download; runs on a worker thread of its own
};

// Results keep their members in the order their types write them.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
// Gets the command's own name for the decoding faults.
using CommandHandler = CommandResult (*)(std::string_view name, const nlohmann::json& args,
                                         CommandContext& ctx);

struct Command {
    std::string_view name;
    Runs runs;
    // Prefix of the error text when the command's work ends without an answer (an exception).
    std::string_view lost_prefix;
    CommandHandler handler;
};

std::span<const Command> commands();

// Byte-exact, case-sensitive look-up; null for a name that is not a command.
const Command* find_command(std::string_view name);

// The shell's answer to a name that is not in the table.
std::string command_not_found(std::string_view name);

// Runs the handler, turning an escaped exception into the command's lost-task text. This is the
// only place where a command's failure of any kind becomes its error text.
CommandResult run_command(const Command& command, const nlohmann::json& args, CommandContext& ctx);

using Answer = std::function<void(CommandResult)>;

// One invocation from the page: the command's name and its argument record as JSON text. The
// answer comes exactly once: on the calling thread for a name that is not a command, a record
// that is not JSON, a command that runs in dispatch or one whose worker cannot start; on the
// worker's thread otherwise.
void dispatch(std::string_view name, std::string_view record, CommandContext& ctx,
              CommandWorkers& workers, const Answer& answer);

} // namespace quillmere
