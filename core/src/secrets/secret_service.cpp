#include "secrets/secret_service.h"

#include <dlfcn.h>
#include <libsecret/secret.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "quillmere/deployment.h"

namespace quillmere {
namespace {

// libsecret, with the GIO and GObject libraries it brings, is loaded at the first look-up
// instead of before main (about 5 ms of every start). GLib itself is loaded by Qt anyway.
struct SecretLibrary {
    decltype(&::secret_password_lookupv_sync) lookup = nullptr;
    decltype(&::secret_password_storev_sync) store = nullptr;
    decltype(&::secret_password_free) password_free = nullptr;
    decltype(&::g_bus_get_sync) bus_get = nullptr;
    decltype(&::g_dbus_connection_call_sync) call = nullptr;
    decltype(&::g_dbus_error_strip_remote_error) strip_remote_error = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    std::string failure; // why it could not be loaded; empty when it was
};

const SecretLibrary& secret_library() {
    static const SecretLibrary lib = [] {
        SecretLibrary l;
        void* handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            l.failure = why ? why : "libsecret-1.so.0";
            return l;
        }
        const auto load = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            if (fn == nullptr && l.failure.empty()) {
                l.failure = std::string("libsecret-1.so.0 has no ") + name;
            }
        };
        load(l.lookup, "secret_password_lookupv_sync");
        load(l.store, "secret_password_storev_sync");
        load(l.password_free, "secret_password_free");
        load(l.bus_get, "g_bus_get_sync");
        load(l.call, "g_dbus_connection_call_sync");
        load(l.strip_remote_error, "g_dbus_error_strip_remote_error");
        load(l.object_unref, "g_object_unref");
        return l;
    }();
    return lib;
}

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        static const std::string name = std::string(deployment::identifier) + ".MasterKey";
        s.name = name.c_str();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

constexpr const char* kKind = "master-key";
constexpr const char* kLabel = "Quillmere API key protection";

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct PasswordFree {
    void operator()(gchar* p) const { secret_library().password_free(p); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { secret_library().object_unref(o); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using ErrorHolder = std::unique_ptr<GError, ErrorFree>;
using PasswordHolder = std::unique_ptr<gchar, PasswordFree>;
using BusHolder = std::unique_ptr<GDBusConnection, ObjectUnref>;
using VariantHolder = std::unique_ptr<GVariant, VariantUnref>;
using AttributesHolder = std::unique_ptr<GHashTable, HashTableUnref>;

// A service that the bus can start on demand but that never comes up would keep each call
// waiting for the bus's own start time-out of 25 s.
constexpr int kServiceStartTimeoutMs = 1500;

// Without a session bus address GLib would try to launch a bus of its own; with none at all the
// service is simply not there.
bool session_bus_known() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

std::string message_of(const ErrorHolder& error) {
    return std::string("密钥服务不可用：") + (error && error->message ? error->message : "");
}

constexpr const char* kServiceName = "org.freedesktop.secrets";

// One call to the bus itself, answered within kServiceStartTimeoutMs.
std::expected<VariantHolder, std::string> ask_bus(GDBusConnection* bus, const char* method,
                                                  GVariant* args, const GVariantType* answer) {
    GError* raw = nullptr;
    VariantHolder reply(secret_library().call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        answer, G_DBUS_CALL_FLAGS_NONE, kServiceStartTimeoutMs, nullptr, &raw));
    ErrorHolder error(raw);
    if (!reply) {
        if (error) {
            secret_library().strip_remote_error(error.get());
        }
        return std::unexpected(message_of(error));
    }
    return reply;
}

// Starts the service when nobody holds its name yet. A service that was started some other way
// (not on demand) cannot be started by the bus, so a held name is taken as running.
std::expected<void, std::string> start_service() {
    GError* raw = nullptr;
    BusHolder bus(secret_library().bus_get(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorHolder error(raw);
    if (!bus) {
        return std::unexpected(message_of(error));
    }
    auto owned = ask_bus(bus.get(), "NameHasOwner", g_variant_new("(s)", kServiceName),
                         G_VARIANT_TYPE("(b)"));
    if (!owned) {
        return std::unexpected(owned.error());
    }
    gboolean has_owner = FALSE;
    g_variant_get(owned->get(), "(b)", &has_owner);
    if (has_owner) {
        return {};
    }
    auto started = ask_bus(bus.get(), "StartServiceByName", g_variant_new("(su)", kServiceName, 0U),
                           G_VARIANT_TYPE("(u)"));
    if (!started) {
        return std::unexpected(started.error());
    }
    return {};
}

// A service that could not be started is not asked again in this run: the bus may still be
// waiting on that start, and the key file serves meanwhile.
std::expected<void, std::string> reach_service() {
    static std::mutex mutex;
    static std::optional<std::string> failure;
    std::lock_guard lock(mutex);
    if (failure) {
        return std::unexpected(*failure);
    }
    auto started = start_service();
    if (!started) {
        failure = started.error();
    }
    return started;
}

// The attributes the master key is stored under.
AttributesHolder attributes() {
    AttributesHolder table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("kind"), const_cast<char*>(kKind));
    return table;
}

std::expected<std::optional<MasterKey>, std::string> lookup() {
    GError* raw = nullptr;
    PasswordHolder password(secret_library().lookup(schema(), attributes().get(), nullptr, &raw));
    ErrorHolder error(raw);
    if (error) {
        return std::unexpected(message_of(error));
    }
    if (!password) {
        return std::optional<MasterKey>{};
    }
    MasterKey key;
    std::size_t length = 0;
    const std::string_view text(password.get());
    if (sodium_base642bin(key.bytes().data(), key.bytes().size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != key.bytes().size()) {
        return std::unexpected(std::string("密钥服务里的主密钥已损坏"));
    }
    return key;
}

} // namespace

std::expected<std::optional<MasterKey>, std::string> SecretServiceSource::load() {
    if (!session_bus_known()) {
        return std::unexpected(std::string("密钥服务不可用：没有会话总线"));
    }
    if (const std::string& failure = secret_library().failure; !failure.empty()) {
        return std::unexpected("密钥服务不可用：" + failure);
    }
    if (auto reached = reach_service(); !reached) {
        return std::unexpected(reached.error());
    }
    return lookup();
}

std::expected<MasterKey, std::string> SecretServiceSource::load_or_create() {
    auto existing = load();
    if (!existing) {
        return std::unexpected(existing.error());
    }
    if (*existing) {
        return std::move(**existing);
    }
    const MasterKey key = MasterKey::random();
    std::string encoded(
        sodium_base64_ENCODED_LEN(key.bytes().size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), key.bytes().data(), key.bytes().size(),
                      sodium_base64_VARIANT_ORIGINAL);
    GError* raw = nullptr;
    const bool stored =
        secret_library().store(schema(), attributes().get(), SECRET_COLLECTION_DEFAULT, kLabel,
                               encoded.c_str(), nullptr, &raw);
    sodium_memzero(encoded.data(), encoded.size());
    ErrorHolder error(raw);
    if (!stored || error) {
        return std::unexpected(message_of(error));
    }
    // Read back what the service holds: if another instance stored its key in the meantime, that
    // one is the key every value will be made under.
    auto kept = lookup();
    if (!kept) {
        return std::unexpected(kept.error());
    }
    if (!*kept) {
        return std::unexpected(std::string("密钥服务没有保存主密钥"));
    }
    return std::move(**kept);
}

} // namespace quillmere
