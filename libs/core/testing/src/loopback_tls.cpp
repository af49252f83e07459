/*
 * Builds a throwaway certificate chain with OpenSSL and answers HTTP requests over TLS from a
 * background thread. The authority signs a server certificate with its own CA key and writes the
 * CA certificate to disk; the server loads the signed pair into its context, binds a loopback port
 * and starts the thread last. That thread accepts a connection, parses the request, records it
 * under the mutex and then sends the pieces the handler returns. Test threads share the stop flag,
 * the connection counter and the request list with it, and destruction sets the flag and joins
 * before the listener is closed.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kestrune_core_testing/loopback_tls.hpp"

namespace kestrune_core_testing::loopback {

namespace {

// Takes the oldest entry from this thread's OpenSSL error queue, so the message names the first
// recorded cause rather than a later consequence.
[[noreturn]] void fail(std::string const& what)
{
    throw std::runtime_error(what + ": " + ERR_error_string(ERR_get_error(), nullptr));
}

// Must run before the certificate is signed, because the signature covers the extensions. For the
// self-signed CA, issuer and certificate are the same object.
void add_extension(X509* certificate, X509* issuer, int nid, std::string const& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension || !X509_add_ext(certificate, extension, -1))
        fail("adding a certificate extension");
    // X509_add_ext stores a copy, so the local extension is still ours to free.
    X509_EXTENSION_free(extension);
}

// Returns an unsigned certificate that the caller owns, valid from an hour ago until 24 hours from
// now. A null issuer makes it self-issued, with its own subject as issuer name. Serials must
// differ between certificates of one issuer, hence 1 for the CA and 2 for the server.
X509* make_certificate(EVP_PKEY* key, std::string const& common_name, X509* issuer, long serial)
{
    X509* certificate = X509_new();
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

} // namespace

struct TestAuthority::Keys {
    EVP_PKEY* ca_key = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* server_key = nullptr;
    X509* server = nullptr;

    // The OpenSSL free functions accept null, so this also cleans up when the authority's
    // constructor throws halfway through.
    ~Keys()
    {
        X509_free(server);
        EVP_PKEY_free(server_key);
        X509_free(ca);
        EVP_PKEY_free(ca_key);
    }
};

// Needs at least one server name, since the first one becomes the common name.
TestAuthority::TestAuthority(std::vector<std::string> const& server_names)
    : m_keys(std::make_unique<Keys>())
{
    auto& keys = *m_keys;
    keys.ca_key = EVP_EC_gen("P-256");
    keys.server_key = EVP_EC_gen("P-256");
    if (!keys.ca_key || !keys.server_key)
        fail("making keys");

    keys.ca = make_certificate(keys.ca_key, "Kestrune Test CA", nullptr, 1);
    add_extension(keys.ca, keys.ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(keys.ca, keys.ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(keys.ca, keys.ca, NID_subject_key_identifier, "hash");
    if (!X509_sign(keys.ca, keys.ca_key, EVP_sha256()))
        fail("signing the CA");

    keys.server = make_certificate(keys.server_key, server_names.front(), keys.ca, 2);
    // Joins the names into one subject-alternative-name value: "a.test" and "b.test" give
    // "DNS:a.test,DNS:b.test". Clients match the host against this list, so a name left out of it
    // fails verification.
    std::string names;
    for (auto const& name : server_names)
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    add_extension(keys.server, keys.ca, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(keys.server, keys.ca, NID_key_usage, "critical,digitalSignature");
    add_extension(keys.server, keys.ca, NID_ext_key_usage, "serverAuth");
    add_extension(keys.server, keys.ca, NID_subject_alt_name, names);
    // Copies the key identifier out of the CA certificate, so the CA must already carry its
    // subject key identifier here.
    add_extension(keys.server, keys.ca, NID_authority_key_identifier, "keyid");
    if (!X509_sign(keys.server, keys.ca_key, EVP_sha256()))
        fail("signing the server certificate");

    // mkdtemp replaces the six X characters in place, after which the pattern holds the real path.
    auto pattern = (std::filesystem::temp_directory_path() / "kestrune-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    m_directory = pattern;
    FILE* file = std::fopen(ca_file().c_str(), "w");
    if (!file || !PEM_write_X509(file, keys.ca))
        fail("writing the CA file");
    std::fclose(file);
}

TestAuthority::~TestAuthority()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

// Compares names without regard to case and returns the first match. A missing header gives an
// empty string, just like a header with an empty value.
std::string ReceivedRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0)
            return value;
    return {};
}

// Extra headers are inserted right before the blank line, so each one must bring its own CRLF. A
// body of "hi" gives a Content-Length of 2, counted in bytes.
std::string answer(std::string_view status_line, std::string_view body, std::string_view extra_headers)
{
    return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}", status_line,
        body.size(), extra_headers, body);
}

struct TlsServer::Context {
    SSL_CTX* ssl = nullptr;
    ~Context() { SSL_CTX_free(ssl); }
};

TlsServer::TlsServer(TestAuthority const& authority, Handler handler)
    : m_context(std::make_unique<Context>())
    , m_handler(std::move(handler))
{
    // A client that gives up mid-answer must not take the test process down with it.
    std::signal(SIGPIPE, SIG_IGN);
    m_context->ssl = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and key, so it does not depend on
    // the authority staying alive.
    if (!m_context->ssl || SSL_CTX_use_certificate(m_context->ssl, authority.keys().server) != 1
        || SSL_CTX_use_PrivateKey(m_context->ssl, authority.keys().server_key) != 1)
        fail("setting up the TLS server");

    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads the choice back into the
    // same address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the listener and the context at once.
    m_thread = std::thread([this] { serve(); });
}

TlsServer::~TlsServer()
{
    // The order matters: the thread polls the listener until it sees the flag, so the descriptor
    // may be closed after the join and not before.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::string TlsServer::connect_to(std::string_view host) const
{
    return fmt::format("{}:443:127.0.0.1:{}", host, m_port);
}

std::vector<ReceivedRequest> TlsServer::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

// Sleeps in steps of 10 ms so that a long pause ends soon after a stop. Returns false once the
// server is stopping, even for a zero duration.
bool TlsServer::pause(std::chrono::milliseconds duration) const
{
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (m_stop)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !m_stop;
}

void TlsServer::serve()
{
    while (!m_stop) {
        pollfd waiting { m_listener, POLLIN, 0 };
        // The 20 ms limit brings the loop back to the stop flag when no client connects.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Counted before the handshake, so a client that rejects the certificate shows up in
        // connections() but leaves nothing in requests().
        ++m_connections;
        // A silent client makes a blocked receive fail after 5 seconds; without this it could hold
        // the thread, and the join in the destructor, forever.
        timeval timeout { 5, 0 };
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        serve_connection(connection);
        ::close(connection);
    }
}

void TlsServer::serve_connection(int socket)
{
    SSL* ssl = SSL_new(m_context->ssl);
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    std::string data;
    char buffer[4096];
    std::size_t header_end = std::string::npos;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read <= 0) {
            SSL_free(ssl);
            return;
        }
        data.append(buffer, static_cast<std::size_t>(read));
    }
    ReceivedRequest request;
    // The view leaves out the blank line, so the last header line has no CRLF after it and the
    // loop below ends on npos.
    std::string_view head(data.data(), header_end);
    auto line_end = head.find("\r\n");
    auto request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    // For "GET /jobs?q=1 HTTP/1.1" the spaces are at 3 and 13, so the target is the 9 characters
    // from index 4.
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    for (auto rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
         !rest.empty();) {
        auto end = rest.find("\r\n");
        auto line = rest.substr(0, end);
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 2);
    }
    // The reads above may have taken in part of the body already; the loop below fetches the rest
    // up to Content-Length. A client that closes or times out early leaves a shorter body, which
    // is still recorded and answered.
    request.body = data.substr(header_end + 4);
    auto length_text = request.header("Content-Length");
    auto length = length_text.empty() ? 0u : std::stoul(length_text);
    while (request.body.size() < length) {
        int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read <= 0)
            break;
        request.body.append(buffer, static_cast<std::size_t>(read));
    }
    {
        std::lock_guard guard(m_mutex);
        // Recorded before the handler runs, so a test that has received the answer finds its
        // request in the list. The lock is released first, so slow pieces do not block requests().
        m_requests.push_back(request);
    }
    for (auto const& piece : m_handler(request)) {
        if (!pause(piece.pause))
            break;
        // An empty piece is a pure pause, as SSL_write is not meant for zero bytes. If the handler
        // returns no pieces, the connection closes without an answer.
        if (!piece.bytes.empty()
            && SSL_write(ssl, piece.bytes.data(), static_cast<int>(piece.bytes.size())) <= 0)
            break;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

} // namespace kestrune_core_testing::loopback
