#include "net/failures.h"

namespace quillmere {

std::string proxy_host_port(std::string_view proxy) {
    if (const auto scheme = proxy.find("://"); scheme != std::string_view::npos) {
        proxy.remove_prefix(scheme + 3);
    }
    if (const auto end = proxy.find_first_of("/?#"); end != std::string_view::npos) {
        proxy = proxy.substr(0, end);
    }
    // The user name and password never reach a message.
    if (const auto at = proxy.rfind('@'); at != std::string_view::npos) {
        proxy.remove_prefix(at + 1);
    }
    return std::string(proxy);
}

std::string plain_network_failure(CURLcode code, std::string_view proxy) {
    const bool proxied = !proxy.empty();
    const std::string where = proxied ? proxy_host_port(proxy) : std::string();
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "找不到代理 " + where + "：代理的主机名无法解析，检查代理设置或停用代理";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "找不到服务器：域名无法解析，检查网络连接和 DNS 设置，或设置代理";
    case CURLE_COULDNT_CONNECT:
        if (proxied) {
            return "无法连接代理 " + where + "：代理没有响应，检查代理设置或停用代理";
        }
        return "无法连接服务器：检查网络连接和防火墙，或设置代理";
    case CURLE_PROXY:
        return "代理 " + where +
               " 拒绝了请求或连不上服务器：检查代理设置（协议、账号）或换用其他代理";
    case CURLE_OPERATION_TIMEDOUT:
        return proxied ? "连接超时：网络太慢或代理 " + where + " 没有转发，稍后重试或检查代理设置"
                       : "连接超时：网络太慢或服务器没有回答，稍后重试";
    case CURLE_SSL_CONNECT_ERROR:
        return "安全连接（TLS）失败：网络可能拦截了 HTTPS，检查网络或代理设置后重试";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "服务器的证书无法验证：检查系统时间是否正确，网络可能拦截了 HTTPS";
    case CURLE_SSL_CACERT_BADFILE:
        return "找不到系统的根证书：重新安装系统的证书包（ca-certificates）";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
        return "连接在传输中途断开：网络不稳定或服务器中断了回答，稍后重试";
    case CURLE_SEND_ERROR:
        return "发送请求时连接断开：检查网络连接后重试";
    case CURLE_GOT_NOTHING:
        return "服务器没有回答就关闭了连接：稍后重试";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "与服务器的 HTTP/2 连接出错：稍后重试";
    default:
        return {};
    }
}

} // namespace quillmere
