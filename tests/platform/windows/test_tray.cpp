/*
 * Drives a real notification area icon and its menu by sending the tray's window the messages the
 * system would send, then reads the menu back through Win32 and looks at what the handlers
 * recorded. Most tests share one tray, whose menu keeps its state from test to test, so a test
 * that changes marks or submenus puts them back at its end. Entries are named by string
 * identifiers at the interface and by numeric commands inside the menu. Two timer helpers act
 * while a popup menu is open, when the test itself is held inside a message.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <functional>

#include "platform/windows/windows_test_support.h"
#include "shell/windows/tray_windows.h"

using namespace std::chrono_literals;

namespace {

// The third value makes the entry checkable and the fourth is its mark; the values are matched by
// position.
TrayMenuEntry radio(std::string id, std::string text, bool checked = false) {
  return {std::move(id), std::move(text), true, checked, true, true};
}

TrayMenuEntry submenu(std::string id, std::string text, std::vector<TrayMenuEntry> children) {
  return {std::move(id), std::move(text), false, false, true, false, true, std::move(children)};
}

// The starting state of the "sound" submenu, also used to restore it. Only Blue is marked, and the
// last entry's text has an ampersand and a tab, which menus treat specially.
std::vector<TrayMenuEntry> sound_groups() {
  return {submenu("group:switches", "Mechanical switches",
                  {radio("sound:mx-red", "Red"), radio("sound:mx-blue", "Blue", true)}),
          submenu("group:mine", "My sounds", {radio("sound:my-salt", "Salt & pepper\tfine")})};
}

// Tests address these entries by position: 0 open, 1 sounds, 2 the sound submenu, 3 the separator
// with its empty identifier and text, 4 quit.
std::vector<TrayMenuEntry> product_menu(bool sounds_on) {
  return {{"open", "Open Plinkmoor", false, false},
          {"sounds", "Keyboard sounds", true, sounds_on},
          submenu("sound", "Sound", sound_groups()),
          {"", "", false, false},
          {"quit", "Quit Plinkmoor", false, false}};
}

struct Seen {
  std::vector<std::string> menu;
  int activations = 0;
};

// Removing an icon takes Wine's notification area about two seconds, so the
// tests share one tray where they can.
struct TrayTest : ::testing::Test {
  // Static, so the handlers can write to it without capturing anything. Each tray built by make
  // reports here.
  static inline Seen seen;
  static inline std::shared_ptr<WindowsTray> shared;

  // Failure is noted with EXPECT_TRUE because the ASSERT macros cannot be used in a function that
  // returns a value. The null result lets the caller stop.
  static std::shared_ptr<WindowsTray> make(bool sounds_on = true) {
    TrayHandlers handlers;
    handlers.on_menu = [](std::string_view id) { seen.menu.emplace_back(id); };
    handlers.on_activate = [] { ++seen.activations; };
    auto tray = create_tray(LoadIconW(nullptr, IDI_APPLICATION), "Plinkmoor \xC2\xB7 keyboard sounds",
                            product_menu(sounds_on), handlers);
    EXPECT_TRUE(tray) << tray.error;
    return tray ? *tray : nullptr;
  }

  static void SetUpTestSuite() { shared = make(false); }
  static void TearDownTestSuite() { shared.reset(); }
  void SetUp() override {
    // Only the record is reset here, not the tray's menu.
    seen = Seen{};
    ASSERT_TRUE(shared);
  }

  // The notification area accepts a change only for an icon it holds.
  static bool icon_is_shown(const WindowsTray& tray) {
    // An icon is known by its window and its number, here 1. The probe sets the tip the icon
    // already has, so asking changes nothing visible.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray_window(tray);
    data.uID = 1;
    data.uFlags = NIF_TIP;
    lstrcpynW(data.szTip, L"Plinkmoor \u00B7 keyboard sounds", ARRAYSIZE(data.szTip));
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  // SendMessageW returns only after the tray's window has handled the event, so a test can look at
  // seen directly afterwards.
  static void icon_event(const WindowsTray& tray, UINT event) {
    // Version 4 reads the event from the low word; the old form from the whole value.
    SendMessageW(tray_window(tray), tray_callback_message(), 0, static_cast<LPARAM>(event));
  }

  static std::wstring entry_text(HMENU menu, int position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, ARRAYSIZE(text), MF_BYPOSITION);
    return text;
  }

  static bool entry_checked(HMENU menu, int position) {
    return (GetMenuState(menu, position, MF_BYPOSITION) & MF_CHECKED) != 0;
  }

  // The type is asked for apart from the state: MFT_RADIOCHECK tells how a mark is drawn, not
  // whether it is set.
  static UINT entry_type(HMENU menu, int position) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, position, TRUE, &item);
    return item.fType;
  }

  // Sends what the system sends for a menu choice: the command in the low word and 0, for a menu,
  // in the high word.
  static void command(const WindowsTray& tray, UINT id) {
    SendMessageW(tray_window(tray), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
};

// Counts the popup menus that open while a tray event is handled, closing each.
struct MenuWatch {
  static inline int opened = 0;
  // A timer callback. The open menu runs its own message loop inside the test's SendMessageW, and
  // that loop delivers the timer, so this can act while the test waits.
  static void CALLBACK check(HWND, UINT, UINT_PTR, DWORD) {
    // #32768 is the system's window class for popup menus.
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu != nullptr && IsWindowVisible(menu)) {
      ++opened;
      // Ends the menu's loop; without it the test's SendMessageW would not return until someone
      // closed the menu.
      EndMenu();
    }
  }
};

// A 32 x 32 RGBA PNG: a dark key on a transparent ground.
constexpr unsigned char key_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a, 0xf4, 0x00, 0x00, 0x00,
    0x32, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xce, 0xb1, 0x09, 0x00, 0x30, 0x08, 0x00, 0x41, 0x07, 0x4b,
    0xed, 0x10, 0xee, 0xbf, 0x87, 0xe9, 0xed, 0x85, 0x40, 0xee, 0xe1, 0xfb, 0x8b, 0x90, 0x34, 0x3a, 0x59, 0xbd,
    0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xfb, 0x00, 0xe9, 0xbb, 0x2e, 0x27, 0xa4, 0x7a,
    0xce, 0x97, 0x11, 0xc6, 0xbf, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

}  // namespace

TEST(TrayIcon, DecodesAPngImage) {
  const auto icon = icon_from_png(key_png, 32);
  ASSERT_TRUE(icon) << icon.error;
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(*icon, &info));
  BITMAP colour{};
  ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  // GetIconInfo makes new bitmaps for the caller, so both are deleted apart from the icon.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(*icon);
}

TEST(TrayIcon, RejectsBytesThatAreNoImage) {
  const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0,  1,  2,  3,  4,  5,  6,
                                7,   8,   9,   10,  11,  12,  13,  14,  15,  16, 17, 18, 19, 20, 21, 22,
                                23,  24,  25,  26,  27,  28,  29,  30,  31,  32, 33, 34, 35, 36, 37, 38};
  EXPECT_FALSE(icon_from_png(junk, 32));
}

TEST_F(TrayTest, TheIconIsAddedWithItsMenuAndRemoved) {
  // Uses a tray of its own because it removes the icon, which the shared one must keep for the
  // other tests.
  auto tray = make(true);
  ASSERT_TRUE(tray);
  EXPECT_TRUE(icon_is_shown(*tray));

  const HMENU menu = tray_menu(*tray);
  ASSERT_EQ(GetMenuItemCount(menu), 5);
  EXPECT_EQ(entry_text(menu, 0), L"Open Plinkmoor");
  EXPECT_EQ(entry_text(menu, 1), L"Keyboard sounds");
  EXPECT_EQ(entry_text(menu, 2), L"Sound");
  EXPECT_TRUE(GetMenuState(menu, 3, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(entry_text(menu, 4), L"Quit Plinkmoor");
  EXPECT_FALSE(entry_checked(menu, 0));
  EXPECT_TRUE(entry_checked(menu, 1));

  // The tray object still lives here, so it is this call and not its destruction that takes the
  // icon away.
  remove_tray(*tray);
  EXPECT_FALSE(icon_is_shown(*tray));
}

TEST_F(TrayTest, TheSoundsCheckMarkFollowsTheSetting) {
  auto& tray = shared;
  const HMENU menu = tray_menu(*tray);
  // The shared tray was made with sounds off, and the test leaves it that way.
  EXPECT_FALSE(entry_checked(menu, 1));
  EXPECT_TRUE(set_tray_checked(*tray, "sounds", true));
  EXPECT_TRUE(entry_checked(menu, 1));
  EXPECT_TRUE(set_tray_checked(*tray, "sounds", false));
  EXPECT_FALSE(entry_checked(menu, 1));
  EXPECT_FALSE(set_tray_checked(*tray, "open", true));  // not a check item
  EXPECT_FALSE(set_tray_checked(*tray, "missing", true));
}

TEST_F(TrayTest, OnlyALeftButtonReleaseActivates) {
  auto& tray = shared;
  for (const UINT ignored : std::initializer_list<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEMOVE, WM_RBUTTONDOWN,
                                                        NIN_POPUPOPEN, NIN_POPUPCLOSE})
    icon_event(*tray, ignored);
  EXPECT_EQ(seen.activations, 0);
  icon_event(*tray, WM_LBUTTONUP);
  EXPECT_EQ(seen.activations, 1);
  EXPECT_TRUE(seen.menu.empty());
}

TEST_F(TrayTest, TheRightButtonOpensTheMenuAndDoesNotActivate) {
  auto& tray = shared;
  MenuWatch::opened = 0;
  // Without a window the given id is ignored and the returned one names the timer, so that is the
  // one to stop.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, MenuWatch::check);
  // Whichever form the notification area speaks, exactly one of these is its menu request.
  icon_event(*tray, WM_CONTEXTMENU);
  icon_event(*tray, WM_RBUTTONUP);
  KillTimer(nullptr, timer);
  // A count of 2 would mean that both events opened a menu, 0 that neither did.
  EXPECT_EQ(MenuWatch::opened, 1);
  EXPECT_EQ(seen.activations, 0);
  EXPECT_TRUE(seen.menu.empty());  // closed without a choice
}

TEST_F(TrayTest, MenuChoicesReachTheHandlerByIdentifier) {
  auto& tray = shared;
  const HMENU menu = tray_menu(*tray);
  // Positions 2 and 3 are left out: a submenu and a separator are not choices.
  for (const int position : {0, 1, 4})
    SendMessageW(tray_window(*tray), WM_COMMAND, MAKEWPARAM(GetMenuItemID(menu, position), 0), 0);
  SendMessageW(tray_window(*tray), WM_COMMAND, MAKEWPARAM(7, 0), 0);  // not ours
  EXPECT_EQ(seen.menu, (std::vector<std::string>{"open", "sounds", "quit"}));
}

TEST_F(TrayTest, TheIconComesBackWhenTheTaskbarIsRecreated) {
  auto& tray = shared;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray_window(*tray);
  data.uID = 1;
  // Deletes the icon behind the tray's back, so the tray itself is not told.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));  // as if Explorer had restarted
  EXPECT_FALSE(icon_is_shown(*tray));
  // Registering the same name gives the same message number throughout the session, so this is the
  // message the taskbar sends when it is created.
  SendMessageW(tray_window(*tray), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_is_shown(*tray));
}

TEST_F(TrayTest, SubmenusHoldGroupsOfRadioEntriesShownAsTheyAre) {
  auto& tray = shared;
  const HMENU sound = GetSubMenu(tray_menu(*tray), 2);
  ASSERT_NE(sound, nullptr);
  // The lookup by identifier must lead to the very menu found by position, as later tests use
  // either.
  EXPECT_EQ(sound, tray_submenu(*tray, "sound"));
  ASSERT_EQ(GetMenuItemCount(sound), 2);
  EXPECT_EQ(entry_text(sound, 0), L"Mechanical switches");
  EXPECT_EQ(entry_text(sound, 1), L"My sounds");
  const HMENU switches = GetSubMenu(sound, 0);
  const HMENU mine = GetSubMenu(sound, 1);
  ASSERT_EQ(GetMenuItemCount(switches), 2);
  EXPECT_EQ(entry_text(switches, 1), L"Blue");
  for (const int position : {0, 1}) EXPECT_TRUE(entry_type(switches, position) & MFT_RADIOCHECK);
  EXPECT_FALSE(entry_checked(switches, 0));
  EXPECT_TRUE(entry_checked(switches, 1));
  // "&" doubled so that it is shown, not taken as a mnemonic; a tab would start an accelerator column.
  EXPECT_EQ(entry_text(mine, 0), L"Salt && pepper fine");
  EXPECT_EQ(tray_submenu(*tray, "missing"), nullptr);

  // Choices two levels down arrive at the tray's window like those of the top menu.
  command(*tray, GetMenuItemID(switches, 0));
  command(*tray, GetMenuItemID(mine, 0));
  EXPECT_EQ(seen.menu, (std::vector<std::string>{"sound:mx-red", "sound:my-salt"}));
}

TEST_F(TrayTest, RadioMarksMoveAtAnyDepth) {
  auto& tray = shared;
  const HMENU switches = tray_submenu(*tray, "group:switches");
  const HMENU mine = tray_submenu(*tray, "group:mine");
  // The mark moves from one submenu to another in two calls, one clearing the old entry and one
  // setting the new.
  EXPECT_TRUE(set_tray_checked(*tray, "sound:mx-blue", false));
  EXPECT_TRUE(set_tray_checked(*tray, "sound:my-salt", true));
  EXPECT_FALSE(entry_checked(switches, 1));
  EXPECT_TRUE(entry_checked(mine, 0));
  EXPECT_TRUE(entry_type(mine, 0) & MFT_RADIOCHECK);          // still drawn as a dot
  EXPECT_FALSE(set_tray_checked(*tray, "group:mine", true));  // a submenu has no mark
  // Puts the mark back on Blue for the tests that share this tray.
  EXPECT_TRUE(set_tray_checked(*tray, "sound:my-salt", false));
  EXPECT_TRUE(set_tray_checked(*tray, "sound:mx-blue", true));
}

TEST_F(TrayTest, AReplacedSubmenuRetiresItsOldEntries) {
  auto& tray = shared;
  // The commands are noted before the change, because afterwards the old entries can no longer be
  // asked for them.
  const UINT old_red = GetMenuItemID(tray_submenu(*tray, "group:switches"), 0);
  const UINT old_salt = GetMenuItemID(tray_submenu(*tray, "group:mine"), 0);
  ASSERT_TRUE(set_tray_submenu(*tray, "sound",
                               {submenu("group:switches", "Mechanical switches", {radio("sound:mx-red", "Red", true)}),
                                submenu("group:imported", "Imported", {radio("sound:pack-alps", "Alps")})}));
  const HMENU sound = tray_submenu(*tray, "sound");
  EXPECT_EQ(sound, GetSubMenu(tray_menu(*tray), 2));  // the same submenu, new entries
  ASSERT_EQ(GetMenuItemCount(sound), 2);
  EXPECT_EQ(entry_text(sound, 1), L"Imported");
  EXPECT_EQ(tray_submenu(*tray, "group:mine"), nullptr);
  // The entry went with its group, so its identifier is now unknown and the call reports that.
  EXPECT_FALSE(set_tray_checked(*tray, "sound:my-salt", true));
  EXPECT_FALSE(set_tray_submenu(*tray, "group:mine", {}));
  EXPECT_TRUE(entry_checked(tray_submenu(*tray, "group:switches"), 0));

  // The old entries' commands are not given to the new ones: a choice made
  // in the menu as it was reaches nothing.
  const UINT new_red = GetMenuItemID(tray_submenu(*tray, "group:switches"), 0);
  const UINT alps = GetMenuItemID(tray_submenu(*tray, "group:imported"), 0);
  // Even "sound:mx-red", which is in both lists, gets a new command.
  EXPECT_NE(new_red, old_red);
  EXPECT_NE(alps, old_salt);
  command(*tray, old_red);
  command(*tray, old_salt);
  EXPECT_TRUE(seen.menu.empty());
  command(*tray, alps);
  EXPECT_EQ(seen.menu, std::vector<std::string>{"sound:pack-alps"});

  // Gives the shared tray its first groups again, and shows that a group that was dropped can
  // return.
  ASSERT_TRUE(set_tray_submenu(*tray, "sound", sound_groups()));
  EXPECT_EQ(GetMenuItemCount(tray_submenu(*tray, "sound")), 2);
  EXPECT_EQ(entry_text(tray_submenu(*tray, "group:mine"), 0), L"Salt && pepper fine");
}

// While the menu is open (its modal loop runs the program's other work) a
// submenu keeps its entries; the change, and marks set meanwhile, land once
// it closes.
struct WhileOpen {
  // Static because a timer callback is handed no data of its own; the test sets it before starting
  // the timer.
  static inline std::function<void()> action;
  static inline int ran = 0;
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu == nullptr || !IsWindowVisible(menu) || ran > 0) return;
    // Counted before the action runs, so a tick delivered during the action would find ran above 0
    // and return.
    ++ran;
    action();
    EndMenu();
  }
};

TEST_F(TrayTest, ASubmenuChangedWhileTheMenuIsOpenChangesOnceItCloses) {
  auto& tray = shared;
  int count_while_open = -1;
  WhileOpen::ran = 0;
  // Refers to locals of this test, so it may run only until the timer is stopped below.
  WhileOpen::action = [&] {
    EXPECT_TRUE(
        set_tray_submenu(*tray, "sound", {submenu("group:imported", "Imported", {radio("sound:pack-alps", "Alps")})}));
    // The entry is not in the visible menu yet, but the mark is accepted and kept with the waiting
    // change.
    EXPECT_TRUE(set_tray_checked(*tray, "sound:pack-alps", true));
    count_while_open = GetMenuItemCount(tray_submenu(*tray, "sound"));
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, WhileOpen::tick);
  // Whichever of the two events opens the menu does not return until the action has run and closed
  // it. The checks below therefore see the menu after the change.
  icon_event(*tray, WM_CONTEXTMENU);
  icon_event(*tray, WM_RBUTTONUP);
  KillTimer(nullptr, timer);
  ASSERT_EQ(WhileOpen::ran, 1);
  EXPECT_EQ(count_while_open, 2);  // the two groups it had
  const HMENU sound = tray_submenu(*tray, "sound");
  ASSERT_EQ(GetMenuItemCount(sound), 1);
  EXPECT_EQ(entry_text(sound, 0), L"Imported");
  EXPECT_TRUE(entry_checked(tray_submenu(*tray, "group:imported"), 0));
  EXPECT_TRUE(seen.menu.empty());  // closed without a choice

  ASSERT_TRUE(set_tray_submenu(*tray, "sound", sound_groups()));
}
