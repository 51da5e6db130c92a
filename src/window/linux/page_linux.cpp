// The page in WebKitGTK: two URI schemes (the embedded page and the command
// channel), the injected script interface, and the web view's policies.

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "embedded/resources.h"
#include "vocabulary/json_text.h"
#include "window/linux/graphics_linux.h"
#include "window/linux/page_linux.h"

namespace {

struct PageState {
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;  // the view's own: releasing it ends the browser processes
  PageOptions options;
};

// One page at a time; the record lives until the process ends.
PageState* page_state = nullptr;

// Finishes a scheme request with a complete HTTP-like response. Content-Type
// goes into the headers as well: WebKit drops it from the response otherwise
// when headers are set.
void respond(WebKitURISchemeRequest* request, const PageResponse& answer) {
  GInputStream* body = nullptr;
  gint64 length = 0;
  if (!answer.bytes.empty()) {
    body = g_memory_input_stream_new_from_data(answer.bytes.data(), static_cast<gssize>(answer.bytes.size()), nullptr);
    length = static_cast<gint64>(answer.bytes.size());
  } else {
    GBytes* bytes = g_bytes_new(answer.text.data(), answer.text.size());
    body = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(answer.text.size());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, answer.status, std::string(answer.reason).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

// Only bytes may reach here: WebKitGTK builds the body stream with
// ResourceRequest::createBodyStream, which resolves Blob parts through a blob
// registry the UI process does not have, and a Blob-backed body (a Blob, or
// FormData holding one) ends the whole program with a segmentation fault.
// There is no way to see the body's form before that call, so the page's
// script interface turns such bodies into bytes in every frame it runs in and
// marks them (resources/shell-interface.js), and the portable rules call this
// only for a marked POST from the page itself.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request, std::size_t limit, std::string& error) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return {};
  // The body is already in memory (WebKit hands over the request's form
  // data), so reading it here does not wait on anything; a seekable stream
  // tells its length before anything is read.
  std::optional<std::size_t> size;
  if (G_IS_SEEKABLE(stream) && g_seekable_can_seek(G_SEEKABLE(stream)) &&
      g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_END, nullptr, nullptr)) {
    size = static_cast<std::size_t>(g_seekable_tell(G_SEEKABLE(stream)));
    if (!g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_SET, nullptr, nullptr)) size.reset();
  }
  auto bytes = read_command_body(
      size,
      [&](std::span<std::uint8_t> into) -> long long {
        GError* failure = nullptr;
        const gssize n = g_input_stream_read(stream, into.data(), into.size(), nullptr, &failure);
        if (n < 0) {
          error = failure != nullptr ? failure->message : "the request body could not be read";
          if (failure != nullptr) g_error_free(failure);
        }
        return n;
      },
      error, limit);
  g_object_unref(stream);
  return bytes;
}

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string& slot = out[lower_ascii(name)];
    slot = slot.empty() ? std::string(value) : slot + ", " + value;
  }
  return out;
}

// Both schemes: the request as the portable rules take it, and their answer back.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
  PageRequest page_request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  page_request.method = method != nullptr ? method : "GET";
  page_request.uri = webkit_uri_scheme_request_get_uri(request);
  page_request.headers = request_headers(request);
  // Only the program's own view counts as the page; any other view shows nothing of ours.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* view_uri =
      view != nullptr && page_state != nullptr && view == page_state->view ? webkit_web_view_get_uri(view) : nullptr;
  page_request.document_uri = view_uri != nullptr ? view_uri : "";
  page_request.read_body = [request](std::size_t limit, std::string& error) {
    return read_body(request, limit, error);
  };
  // WebKit turns a finished-with-error request into "Load failed" in the
  // page, so every answer, a rejection included, travels as a response. A
  // command waiting on a dialog answers later: the request is held till then.
  g_object_ref(request);
  answer_page_request(page_request, page_state->options.rules, [request](const PageResponse& answer) {
    respond(request, answer);
    g_object_unref(request);
  });
}

// --- navigation and menus -----------------------------------------------------------

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_within_origin(uri, LINUX_ORIGINS.page))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The page opens outside addresses through open_link, never in a window of ours.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Nothing is ever downloaded.
      if (webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Right-click offers editing only (cut, copy, paste, spelling); browser
// actions such as Back, Reload or Open Link do not belong in the program.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  constexpr std::array allowed = {
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
  };
  std::vector<WebKitContextMenuItem*> doomed;
  bool previous_was_separator = true;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (previous_was_separator) doomed.push_back(item);
      previous_was_separator = true;
      continue;
    }
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (std::find(allowed.begin(), allowed.end(), action) == allowed.end()) {
      doomed.push_back(item);
    } else {
      previous_was_separator = false;
    }
  }
  for (auto* item : doomed) webkit_context_menu_remove(menu, item);
  // A trailing separator may be left.
  const guint count = webkit_context_menu_get_n_items(menu);
  if (count > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
}

// The equivalents of the browser switches the program runs its page with:
// timers, animations and the web process keep full speed while the window is
// hidden in the tray or covered.
void keep_full_speed_when_hidden(WebKitSettings* settings) {
  constexpr std::array<const char*, 3> off = {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension",
                                              "PageVisibilityBasedProcessSuppression"};
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    for (const char* name : off)
      if (std::strcmp(id, name) == 0) webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

void handle_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  // WebDriver drives the one window there is.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     return page_state != nullptr ? page_state->view : nullptr;
                   }),
                   nullptr);
}

}  // namespace

WebKitWebView* create_page_view(const PageOptions& options) {
  if (page_state == nullptr) page_state = new PageState;
  page_state->options = options;

  // A context of its own, unlike the default one, can be released with its
  // web and network processes while the window is hidden.
  WebKitWebContext* context = webkit_web_context_new();
  page_state->context = context;
  webkit_web_context_register_uri_scheme(context, std::string(PAGE_SCHEME).c_str(), serve_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(CHANNEL_SCHEME).c_str(), serve_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page gets a secure context (storage, audio). CORS-enabled:
  // the page's fetch may reach the channel, which answers only the page.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(PAGE_SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(CHANNEL_SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(CHANNEL_SCHEME).c_str());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(handle_automation), nullptr);
  }

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options.automation, "media-playback-requires-user-gesture", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-write-console-messages-to-stdout", options.automation, nullptr);
  keep_full_speed_when_hidden(settings);
  if (page_paints_without_compositing())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const auto script = resource_bytes("shell-interface.js");
  const std::string source(reinterpret_cast<const char*>(script.data()), script.size());
  // Every frame: any of them can reach the channel (a frame of the page's
  // origin with its own fetch, a sandboxed one of another origin), and each
  // must turn its bodies into bytes; the interface itself is the top frame's.
  // WebKit gives about:srcdoc frames no user scripts: their requests come
  // unmarked, and the channel leaves their bodies unread.
  WebKitUserScript* interface = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, interface);
  webkit_user_script_unref(interface);

  // Audio may start without a gesture: the page plays keys the user types
  // into other programs.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, "user-content-manager", content,
      "website-policies", policies, "default-content-security-policy", options.rules.content_security_policy.c_str(),
      "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(policies);

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  page_state->view = view;
  return view;
}

void deliver_event(WebKitWebView* view, std::string_view event, const std::string& payload_json) {
  if (view == nullptr) return;
  const std::string script = "window.__plinkmoorShell && window.__plinkmoorShell.deliver(" +
                             json_text(std::string(event)) + ", " + payload_json + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}
