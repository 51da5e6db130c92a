/*
 * Creates the page's web view in asynchronous steps, then carries requests and events between it
 * and the program. start_webview asks for the environment, on_environment for the controller, and
 * on_controller sets up the view, registers its handlers and navigates last; each step stores its
 * result in the WebViewHost they share. on_resource_requested passes the page's requests to
 * answer_page_request and returns the answer at once or through a deferral. The handlers refer to
 * the host without owning it, so it must outlive them. After close_webview the host is empty,
 * which resizing, focusing and posting test for.
 */
#include "window/windows/webview_windows.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "platform/windows/com_object.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/wide.h"

// One web view's state, filled in the order environment, controller, view. A null reference means
// that the step has not finished or that close_webview has run, so code that can run at either
// time tests before use.
struct WebViewHost {
  WebViewOptions options;
  HWND parent = nullptr;
  RECT bounds{};
  ComRef<ICoreWebView2Environment> environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
};

namespace {

// A COM callback object around a function. WebView2's callback interfaces
// each have one Invoke; `interface_iid` names the interface (mingw-w64 has no
// __uuidof for the SDK's types).
template <typename Interface, const IID& interface_iid, typename... Args>
struct Callback final : ComObject<Callback<Interface, interface_iid, Args...>, Interface> {
  std::function<HRESULT(Args...)> call;

  explicit Callback(std::function<HRESULT(Args...)> f) : call(std::move(f)) {}
  static const IID& iid() { return interface_iid; }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {  // nothing may unwind into the web view
      return call(args...);
    } catch (...) {
      return E_FAIL;
    }
  }
};

// type_identity_t keeps `f` out of template deduction, so a lambda converts to the std::function
// that the caller's explicit Args describe.
template <typename Interface, const IID& iid, typename... Args>
ComRef<Interface> callback(std::type_identity_t<std::function<HRESULT(Args...)>> f) {
  return ComRef<Interface>(new Callback<Interface, iid, Args...>(std::move(f)));
}

// Copies text with COM's task allocator, because whoever calls an options getter frees the string
// with CoTaskMemFree. The terminating zero is counted: "ab" takes 3 characters, 6 bytes. Null
// means the allocation failed, which the getters report as E_OUTOFMEMORY.
LPWSTR co_string(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// The environment's options: only the browser arguments and the runtime the
// SDK was built against matter here.
struct EnvironmentOptions final : ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
  std::wstring arguments;
  std::wstring language;
  std::wstring target_version = PLINKMOOR_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on = FALSE;

  static const IID& iid() { return IID_ICoreWebView2EnvironmentOptions; }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    *value = co_string(arguments);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null is stored as an empty string, since a std::wstring must not be assigned from a null
    // pointer. The other string setters do the same.
    arguments = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    *value = co_string(language);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = co_string(target_version);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = single_sign_on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on = value;
    return S_OK;
  }
};

// The code is printed as a signed decimal, so E_FAIL (0x80004005) reads "(os error -2147467259)".
std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + " (os error " + std::to_string(static_cast<int>(hr)) + ")";
}

// on_failure runs inside this call and may start another web view before it returns, so the
// callers here do nothing more with the host afterwards.
void fail(WebViewHost& host, const std::string& description) {
  if (host.options.on_failure) host.options.on_failure(description);
}

// --- requests --------------------------------------------------------------

PageRequest read_request(WebViewHost& host, ICoreWebView2WebResourceRequest* request) {
  // A field whose getter fails stays empty, and the request still goes on to the rules in that
  // state.
  PageRequest out;
  LPWSTR text = nullptr;
  if (SUCCEEDED(request->get_Method(&text))) out.method = take_co_string(text);
  if (SUCCEEDED(request->get_Uri(&text))) out.uri = take_co_string(text);
  // The document's address comes from the view, not from the request; without a view it stays
  // empty.
  if (host.view && SUCCEEDED(host.view->get_Source(&text))) out.document_uri = take_co_string(text);

  ComRef<ICoreWebView2HttpRequestHeaders> headers;
  ComRef<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request->get_Headers(headers.put())) && SUCCEEDED(headers->GetIterator(iterator.put()))) {
    BOOL has = FALSE;
    // A header that cannot be read is skipped, while a failing iterator ends the loop and keeps
    // what was gathered so far.
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr, value = nullptr;
      if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
        // Names are lowered so that different spellings share one entry, and repeated headers are
        // joined: "Accept: a" followed by "accept: b" gives "a, b" under "accept".
        std::string& slot = out.headers[lower_ascii(take_co_string(name))];
        const std::string v = take_co_string(value);
        slot = slot.empty() ? v : slot + ", " + v;
      }
      BOOL more = FALSE;
      if (FAILED(iterator->MoveNext(&more)) || !more) break;
    }
  }

  // The body is read only when the portable rules ask for it: after the
  // origin and method checks, and no further than the command's limit.
  ComRef<ICoreWebView2WebResourceRequest> held = ComRef<ICoreWebView2WebResourceRequest>::retain(request);
  // The function owns a reference to the request, so the object is still there if the body is
  // asked for after the event handler has returned.
  out.read_body = [held](std::size_t limit, std::string& error) -> std::vector<std::uint8_t> {
    ComRef<IStream> content;
    // A request without a body has a null stream; the result is then empty and `error` is left as
    // it was.
    if (FAILED(held->get_Content(content.put())) || !content) return {};
    std::optional<std::size_t> size;
    STATSTG stat{};
    // The size stays unset when Stat fails, so an unknown length is not mistaken for zero.
    // STATFLAG_NONAME avoids a name string that would have to be freed.
    if (SUCCEEDED(content->Stat(&stat, STATFLAG_NONAME))) size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    bool ended = false;
    return read_command_body(
        size,
        [&](std::span<std::uint8_t> into) -> long long {
          // Bytes that arrive together with S_FALSE are still returned by that call; the next call
          // answers 0 here without touching the stream again.
          if (ended) return 0;
          ULONG read = 0;
          // ULONG has 32 bits, so the request is capped at 1 GiB before the cast. Uncapped, a span
          // of 4 GiB would turn into 0 and look like the end of the stream.
          const ULONG wanted = static_cast<ULONG>(std::min<std::size_t>(into.size(), 1u << 30));
          const HRESULT hr = content->Read(into.data(), wanted, &read);
          if (FAILED(hr)) {
            error = "the request body could not be read";
            return -1;
          }
          // S_FALSE: the stream ended with this read.
          if (hr == S_FALSE) ended = true;
          return read;
        },
        error, limit);
  };
  return out;
}

// Needs host.environment, which the caller tests. `bytes` wins over `text`, and with both empty
// the response has no body. SHCreateMemStream copies the data, so `page` may go away afterwards.
// The result is null when the response could not be created.
ComRef<ICoreWebView2WebResourceResponse> make_response(WebViewHost& host, const PageResponse& page) {
  ComRef<IStream> body;
  if (!page.bytes.empty()) {
    body = ComRef<IStream>(SHCreateMemStream(page.bytes.data(), static_cast<UINT>(page.bytes.size())));
  } else if (!page.text.empty()) {
    body = ComRef<IStream>(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(page.text.data()), static_cast<UINT>(page.text.size())));
  }
  std::string headers;
  // WebView2 takes the headers as one block of text, each "Name: value" ended by CRLF.
  for (const auto& [name, value] : page.headers) headers += name + ": " + value + "\r\n";
  ComRef<ICoreWebView2WebResourceResponse> response;
  host.environment->CreateWebResourceResponse(body.get(), page.status, widen(page.reason).c_str(),
                                              widen(headers).c_str(), response.put());
  return response;
}

// A request whose answer may come after its handler returned (a command
// waiting on a dialog): WebView2 waits for the deferral's completion.
struct PendingResponse {
  // Retained so that put_Response can still be called once the event handler has returned.
  ComRef<ICoreWebView2WebResourceRequestedEventArgs> args;
  // Stays null when the answer came before the handler returned.
  ComRef<ICoreWebView2Deferral> deferral;
  bool answered = false;
};

// The answer can arrive in two ways. If it comes inside answer_page_request, the response is set
// directly and no deferral is taken. Otherwise the deferral is taken before returning, and the
// later answer sets the response and completes it. `pending` is shared with the answer function,
// so it lives until that is dropped.
HRESULT on_resource_requested(WebViewHost& host, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  auto pending = std::make_shared<PendingResponse>();
  pending->args = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::retain(args);
  answer_page_request(read_request(host, request.get()), host.options.rules,
                      [&host, pending](const PageResponse& page) {
                        // A view closed meanwhile has no environment to make the response with.
                        if (host.environment)
                          if (auto response = make_response(host, page)) pending->args->put_Response(response.get());
                        // Set even when no response could be made, so that no deferral is taken
                        // for a request that is already settled.
                        pending->answered = true;
                        // Completed with or without a response; a deferral left open would keep
                        // the page's request waiting.
                        if (pending->deferral) pending->deferral->Complete();
                      });
  if (!pending->answered) args->GetDeferral(pending->deferral.put());
  return S_OK;
}

// --- the web view ----------------------------------------------------------

HRESULT on_controller(WebViewHost& host, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    fail(host, hresult_text("The page's web view could not be created.", result));
    return S_OK;
  }
  // The controller is only lent for the length of this call; without a reference of our own it
  // would be released on return.
  host.controller = ComRef<ICoreWebView2Controller>::retain(controller);
  if (FAILED(controller->get_CoreWebView2(host.view.put()))) {
    fail(host, "The page's web view could not be reached.");
    return S_OK;
  }
  ICoreWebView2* view = host.view.get();

  ComRef<ICoreWebView2Settings> settings;
  // These settings are not essential: if they cannot be had, the view carries on with its
  // defaults.
  if (SUCCEEDED(view->get_Settings(settings.put()))) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    // Browser keys (reload, find, print, history) do not belong in the program.
    ComRef<ICoreWebView2Settings3> settings3;
    // Older runtimes do not offer this interface; the query then fails and the browser keys stay
    // on.
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, settings3.put_void())))
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }

  auto ignore = callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      [](HRESULT, LPCWSTR) { return S_OK; });
  // Both scripts are added ahead of Navigate, because an added script runs only in documents
  // created later.
  view->AddScriptToExecuteOnDocumentCreated(widen(host.options.shell_script).c_str(), ignore.get());
  view->AddScriptToExecuteOnDocumentCreated(widen(host.options.events_script).c_str(), ignore.get());

  // Each registration below overwrites this token. That is fine while no handler is ever removed;
  // removing one would need a token of its own.
  EventRegistrationToken token{};
  // The event is raised only for addresses that match a filter, so an origin left out here would
  // never reach on_resource_requested.
  for (const std::string_view origin : {WINDOWS_ORIGINS.page, WINDOWS_ORIGINS.channel})
    view->AddWebResourceRequestedFilter(widen(std::string(origin) + "/*").c_str(),
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // The host is captured by reference because an owning pointer would close a cycle: the host
  // holds the view, the view its handler, and the handler the host.
  auto requested =
      callback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          [&host](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_requested(host, args);
          });
  view->add_WebResourceRequested(requested.get(), &token);

  // Navigation stays on the page; outside addresses go through open_link.
  auto navigating =
      callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            // The Navigate call below raises this event too, so the entry address itself has to
            // lie within the page origin.
            if (SUCCEEDED(args->get_Uri(&uri)) && !is_within_origin(take_co_string(uri), WINDOWS_ORIGINS.page))
              args->put_Cancel(TRUE);
            return S_OK;
          });
  view->add_NavigationStarting(navigating.get(), &token);
  auto new_window =
      callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled with no window supplied drops the request, where WebView2 would otherwise
            // open a popup.
            args->put_Handled(TRUE);  // no window of ours ever opens another page
            return S_OK;
          });
  view->add_NewWindowRequested(new_window.get(), &token);

  auto process_failed = callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                                 ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
      [&host](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        // A view does not survive the loss of its browser process, so that goes to on_failure,
        // which may build a new host. A lost or hung renderer leaves the view usable, and a reload
        // is enough. Other kinds are left alone.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
          fail(host, "The WebView2 browser process ended.");
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                   kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
          sender->Reload();  // the page starts over and prepares its sounds again
        }
        return S_OK;
      });
  view->add_ProcessFailed(process_failed.get(), &token);

  // resize_webview may have changed these bounds while the controller was being created, so the
  // stored ones are applied, not those from the start.
  controller->put_Bounds(host.bounds);
  controller->put_IsVisible(TRUE);
  // The slash is added here, so `entry` is given without a leading one.
  const std::string entry = std::string(WINDOWS_ORIGINS.page) + "/" + std::string(host.options.rules.entry);
  // Comes after the filters and handlers, since the entry page is itself served through them.
  view->Navigate(widen(entry).c_str());
  // Takes the keyboard only if our window is in front, so a view that finishes in the background
  // does not pull the focus.
  if (GetForegroundWindow() == host.parent) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

// The second step. Failures go to on_failure and not into the HRESULT, which is S_OK on every
// path.
HRESULT on_environment(WebViewHost& host, HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    fail(host, hresult_text("The WebView2 environment could not be created.", result));
    return S_OK;
  }
  // Kept beyond this step because make_response needs the environment for each answer.
  host.environment = ComRef<ICoreWebView2Environment>::retain(environment);
  auto created =
      callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          [&host](HRESULT hr, ICoreWebView2Controller* controller) { return on_controller(host, hr, controller); });
  const HRESULT hr = environment->CreateCoreWebView2Controller(host.parent, created.get());
  // Covers a creation that could not be started; one that fails later is reported by
  // on_controller.
  if (FAILED(hr)) fail(host, hresult_text("The page's web view could not be created.", hr));
  return S_OK;
}

}  // namespace

// Success means only that creation has begun: the view is still missing until the caller's message
// loop has run the callbacks. A failure to start is returned here, while later ones arrive through
// on_failure.
Result<std::shared_ptr<WebViewHost>> start_webview(const WebView2Loader& loader, HWND parent, WebViewOptions options) {
  using Answer = Result<std::shared_ptr<WebViewHost>>;
  auto host = std::make_shared<WebViewHost>();
  host->options = std::move(options);
  host->parent = parent;
  GetClientRect(parent, &host->bounds);

  ComRef<EnvironmentOptions> environment_options(new EnvironmentOptions());
  // Set before create_environment is called, as the loader reads the arguments from this object.
  environment_options->arguments = widen(host->options.browser_arguments);
  WebViewHost* raw = host.get();  // the shell keeps every host it started until the program ends
  auto created =
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [raw](HRESULT hr, ICoreWebView2Environment* environment) { return on_environment(*raw, hr, environment); });
  const HRESULT hr = loader.create_environment(nullptr, host->options.user_data_folder.c_str(),
                                               environment_options.get(), created.get());
  if (FAILED(hr)) return Answer::fail(hresult_text("The WebView2 environment could not be created.", hr));
  return Answer::ok(std::move(host));
}

// The bounds are stored even without a controller, so a resize during creation is picked up by
// on_controller.
void resize_webview(WebViewHost& host, const RECT& client) {
  host.bounds = client;
  if (host.controller) host.controller->put_Bounds(client);
}

// Close comes first, while the controller is still held. Clearing the environment tells an answer
// that arrives later not to build a response. A second call finds null references and does
// nothing.
void close_webview(WebViewHost& host) {
  if (host.controller) host.controller->Close();
  host.view = {};
  host.controller = {};
  host.environment = {};
}

// Does nothing before the controller exists; on_controller then decides about the focus itself.
void focus_webview(WebViewHost& host) {
  if (host.controller) host.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// `payload_json` must be valid JSON, as it is inserted unchanged: event "saved" with payload
// {"n":1} is sent as {"event":"saved","payload":{"n":1}}. The event name is quoted and escaped by
// the JSON library, and the replace handler turns invalid UTF-8 into replacement characters where
// the default would throw.
void post_page_event(WebViewHost& host, std::string_view event, const std::string& payload_json) {
  if (!host.view) return;
  // The payload is already JSON; wrap it without parsing it again.
  const std::string message =
      "{\"event\":" +
      nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      ",\"payload\":" + payload_json + "}";
  host.view->PostWebMessageAsJson(widen(message).c_str());
}
