// libcurl is loaded when the first client is built, not before main: with the TLS, LDAP,
// Kerberos and SSH libraries it brings, loading it took about 11 ms of every start. These are
// the functions of libcurl the client calls; each hands on to the library's own. When it
// cannot be loaded, curl_global_init fails with its reason and every other call fails as the
// library would when out of resources.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Library {
    void* handle = nullptr;
    std::string failure;
};

const Library& library() {
    static Library lib;
    static std::once_flag once;
    std::call_once(once, [] {
        lib.handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (lib.handle == nullptr) {
            const char* why = ::dlerror();
            lib.failure = std::string("libcurl could not be loaded: ") + (why ? why : kLibrary);
        }
    });
    return lib;
}

// The library's own function of that name, or nullptr.
template <class F> F* real(const char* name) {
    const Library& lib = library();
    return lib.handle == nullptr ? nullptr : reinterpret_cast<F*>(::dlsym(lib.handle, name));
}

#define QM_REAL(name) static auto* const fn = real<decltype(name)>(#name)

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    QM_REAL(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    QM_REAL(curl_easy_strerror);
    return fn ? fn(code) : library().failure.c_str();
}

CURL* curl_easy_init(void) {
    QM_REAL(curl_easy_init);
    return fn ? fn() : nullptr;
}

// The value is a long, a curl_off_t or a pointer, by the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    QM_REAL(curl_easy_setopt);
    if (fn == nullptr) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = fn(curl, option, va_arg(args, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        rc = fn(curl, option, va_arg(args, curl_off_t));
    } else {
        rc = fn(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    QM_REAL(curl_easy_getinfo);
    if (fn == nullptr) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, info);
    const CURLcode rc = fn(curl, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
    QM_REAL(curl_easy_perform);
    return fn ? fn(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    QM_REAL(curl_easy_cleanup);
    if (fn) {
        fn(curl);
    }
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    QM_REAL(curl_slist_append);
    return fn ? fn(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    QM_REAL(curl_slist_free_all);
    if (fn) {
        fn(list);
    }
}

void curl_free(void* p) {
    QM_REAL(curl_free);
    if (fn) {
        fn(p);
    }
}

curl_version_info_data* curl_version_info(CURLversion version) {
    QM_REAL(curl_version_info);
    static curl_version_info_data none{};
    return fn ? fn(version) : &none;
}

CURLU* curl_url(void) {
    QM_REAL(curl_url);
    return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    QM_REAL(curl_url_cleanup);
    if (fn) {
        fn(url);
    }
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    QM_REAL(curl_url_set);
    return fn ? fn(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
    QM_REAL(curl_url_strerror);
    return fn ? fn(code) : library().failure.c_str();
}

CURLM* curl_multi_init(void) {
    QM_REAL(curl_multi_init);
    return fn ? fn() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    QM_REAL(curl_multi_add_handle);
    return fn ? fn(multi, easy) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    QM_REAL(curl_multi_remove_handle);
    return fn ? fn(multi, easy) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    QM_REAL(curl_multi_perform);
    return fn ? fn(multi, running) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extra_count,
                          int timeout_ms, int* ready) {
    QM_REAL(curl_multi_poll);
    return fn ? fn(multi, extra, extra_count, timeout_ms, ready) : CURLM_OUT_OF_MEMORY;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    QM_REAL(curl_multi_wakeup);
    return fn ? fn(multi) : CURLM_OUT_OF_MEMORY;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    QM_REAL(curl_multi_info_read);
    return fn ? fn(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    QM_REAL(curl_multi_cleanup);
    return fn ? fn(multi) : CURLM_OUT_OF_MEMORY;
}

const char* curl_multi_strerror(CURLMcode code) {
    QM_REAL(curl_multi_strerror);
    return fn ? fn(code) : library().failure.c_str();
}

} // extern "C"
