#include "shell/wx/own_download_gtk.h"

#include <libsoup/soup.h>

#include <memory>
#include <string_view>
#include <utility>

#include "shell/header_text.h"
#include "shell/wx/own_fetch_proxy_gtk.h"

namespace corvel::shell::wx {
namespace {

// Redirects followed, each a request of its own, before the fetch gives up.
constexpr int max_redirects = 10;

struct Fetch {
  std::string uri;  // of the request under way
  std::string file;
  std::string user_agent;
  std::function<void(Result<>)> done;
  WebKitCookieManager* cookies = nullptr;
  SoupSession* session = nullptr;
  SoupMessage* message = nullptr;
  int redirects = 0;

  ~Fetch() {
    if (message) g_object_unref(message);
    if (session) g_object_unref(session);
    if (cookies) g_object_unref(cookies);
  }
};

void request(Fetch* fetch);

void finish(Fetch* fetch, Result<> result) {
  std::unique_ptr<Fetch> owned(fetch);
  owned->done(std::move(result));
}

std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

void on_spliced(GObject* out, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gssize written = g_output_stream_splice_finish(G_OUTPUT_STREAM(out), result, &error);
  g_object_unref(out);
  auto* fetch = static_cast<Fetch*>(data);
  if (written < 0) return finish(fetch, fail(take_message(error)));
  finish(fetch, received_in_full(fetch->message->response_headers, static_cast<guint64>(written)));
}

// libsoup would follow a redirect itself, with the Cookie header we gave the
// first request: to another origin too. Each address is requested anew
// instead, with the cookies the jar has for that address alone.
void follow(Fetch* fetch) {
  const char* location = soup_message_headers_get_one(fetch->message->response_headers, "Location");
  if (!location) return finish(fetch, fail("a redirect without a Location"));
  if (++fetch->redirects > max_redirects)
    return finish(fetch, fail("more than " + std::to_string(max_redirects) + " redirects"));
  SoupURI* next = soup_uri_new_with_base(soup_message_get_uri(fetch->message), location);
  if (!next || !SOUP_URI_VALID_FOR_HTTP(next)) {
    if (next) soup_uri_free(next);
    return finish(fetch, fail("a redirect to an address that is not fetched"));
  }
  char* text = soup_uri_to_string(next, FALSE);
  soup_uri_free(next);
  fetch->uri = text;
  g_free(text);
  g_clear_object(&fetch->message);
  request(fetch);
}

void on_sent(GObject* session, GAsyncResult* result, gpointer data) {
  auto* fetch = static_cast<Fetch*>(data);
  GError* error = nullptr;
  GInputStream* in = soup_session_send_finish(SOUP_SESSION(session), result, &error);
  if (!in) return finish(fetch, fail(take_message(error)));
  guint status = fetch->message->status_code;
  if (SOUP_STATUS_IS_REDIRECTION(status)) {
    g_object_unref(in);
    return follow(fetch);
  }
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
    g_object_unref(in);
    return finish(fetch, fail("the server answered " + std::to_string(status)));
  }
  GFile* file = g_file_new_for_path(fetch->file.c_str());
  GFileOutputStream* out =
      g_file_replace(file, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error);
  g_object_unref(file);
  if (!out) {
    g_object_unref(in);
    return finish(fetch, fail(take_message(error)));
  }
  g_output_stream_splice_async(
      G_OUTPUT_STREAM(out), in,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_spliced, fetch);
  g_object_unref(in);
}

void on_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* fetch = static_cast<Fetch*>(data);
  GList* cookies =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
  fetch->message = soup_message_new("GET", fetch->uri.c_str());
  if (!fetch->message) {
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    return finish(fetch, fail("not an address libsoup can fetch"));
  }
  soup_message_set_flags(fetch->message, SOUP_MESSAGE_NO_REDIRECT);
  GSList* list = nullptr;
  for (GList* c = cookies; c; c = c->next) list = g_slist_prepend(list, c->data);
  list = g_slist_reverse(list);
  if (list) {
    char* header = soup_cookies_to_cookie_header(list);
    soup_message_headers_replace(fetch->message->request_headers, "Cookie", header);
    g_free(header);
  }
  g_slist_free(list);
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  if (!fetch->session) {
    fetch->session =
        soup_session_new_with_options(SOUP_SESSION_USER_AGENT, fetch->user_agent.c_str(), nullptr);
    if (GProxyResolver* proxies = own_fetch_proxy_resolver()) {
      g_object_set(fetch->session, SOUP_SESSION_PROXY_RESOLVER, proxies, nullptr);
      g_object_unref(proxies);
    }
  }
  soup_session_send_async(fetch->session, fetch->message, nullptr, on_sent, fetch);
}

// One request of the fetch: the jar's cookies for its address, then the
// request itself.
void request(Fetch* fetch) {
  webkit_cookie_manager_get_cookies(fetch->cookies, fetch->uri.c_str(), nullptr, on_cookies, fetch);
}

bool has_separator(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos;
}

}  // namespace

Result<> received_in_full(SoupMessageHeaders* headers, guint64 received) {
  if (!headers) return {};
  const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return {};
  auto announced = static_cast<guint64>(soup_message_headers_get_content_length(headers));
  if (received >= announced) return {};
  return fail("the server sent " + std::to_string(received) + " of " + std::to_string(announced) +
              " bytes");
}

std::optional<std::string> name_webkit_cannot_take(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition) return std::nullopt;
  // WebKit downloads attachments and what it cannot show.
  std::string_view kind(disposition);
  kind = kind.substr(0, kind.find(';'));
  while (!kind.empty() && kind.back() == ' ') kind.remove_suffix(1);
  constexpr std::string_view attachment_kind = "attachment";
  bool attachment = kind.size() == attachment_kind.size() &&
                    g_ascii_strncasecmp(kind.data(), attachment_kind.data(), kind.size()) == 0;
  if (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision))
    return std::nullopt;
  // The parameter parser itself is sound; it prefers filename* to filename
  // and decodes it. It is given the bytes the server sent, so that a plain
  // filename in UTF-8 is read as UTF-8 (filename* is ASCII either way).
  const std::string header = header_bytes(disposition);
  GHashTable* params = soup_header_parse_semi_param_list(header.c_str());
  std::optional<std::string> name;
  if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, "filename")))
    if (std::string text = header_file_name(value); has_separator(text)) name = std::move(text);
  soup_header_free_param_list(params);
  return name;
}

void fetch_into_file(WebKitWebView* view, const std::string& uri, const std::string& file,
                     std::function<void(Result<>)> done) {
  auto* fetch = new Fetch{uri, file, {}, std::move(done)};
  if (const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view)))
    fetch->user_agent = agent;
  fetch->cookies =
      WEBKIT_COOKIE_MANAGER(g_object_ref(webkit_website_data_manager_get_cookie_manager(
          webkit_web_view_get_website_data_manager(view))));
  request(fetch);
}

}  // namespace corvel::shell::wx
